#include "app/Player.h"

#include "audio/FileNameText.h"
#include "platform/window/NativeWindow.h"
#include "ui/GlobalFont.h"

#include <SFML/Graphics.hpp>

#include <iostream>

bool Player::start(const std::vector<std::string>& names)
{
    if (!output.create()) {
        output.release();
        return false;
    }
    decoder.reset(new BassDecoder());
    playlist.reset(new std::deque<std::string>(names.begin(), names.end()));
    output.createRing();
    left.reset(new Signal());
    right.reset(new Signal());
    output.fillWithSilence(*left, *right);
    if (!output.start()) {
        releaseWindowAndSource();
        output.release();
        return false;
    }

    globalFont.loadFromMemory(embeddedFont, embeddedFontSize);
    registerWindowClass();
    window.reset(new KVWindow(sf::VideoMode(Signal::size + 40, 460, 32), "sondrel",
                              sf::ContextSettings(0, 0, 0, 2, 0)));
    if (!window->isOpen()) {
        output.release();
        releaseWindowAndSource();
        return false;
    }
    analyser.reset(new Analyser(*window, *left, *right));
    return true;
}

void Player::run()
{
    PassClock clock;
    while (window->isOpen())
        pass(clock);
    shutdown();
}

void Player::pass(PassClock& clock)
{
    // Drops and hand-offs reach windowProc here.
    pumpNativeMessages();
    takeOverNames();
    dispatchEvents();
    const bool frozen = sf::Keyboard::isKeyPressed(sf::Keyboard::F1);
    // The clock times our own work, not the push that waits for the device.
    clock.begin();
    stepSource(frozen);
    clock.pause();
    output.play(*left, *right);
    clock.resume();
    if (!frozen)
        analyser->analyse(*left);
    clock.end();
    draw(clock);
}

void Player::takeOverNames()
{
    if (window->droppedFiles.empty())
        return;
    // The worker reads the decoder until its run is complete: wait for it first.
    if (analyser->precomputing())
        analyser->precomputer->finish();
    decoder->close();
    // The closed source's rows must not go on lighting the piano over what plays next.
    analyser->precomputer->dropRows();
    playlist->clear();
    while (!window->droppedFiles.empty()) {
        std::cout << "File added to playlist: " << window->droppedFiles.front() << std::endl;
        playlist->push_back(window->droppedFiles.front());
        window->droppedFiles.pop_front();
    }
}

void Player::dispatchEvents()
{
    // The window never sees a keyboard event: the keys act through their global state.
    sf::Event event;
    while (window->pollEvent(event))
        if (event.type != sf::Event::KeyPressed && event.type != sf::Event::KeyReleased)
            window->handleEvent(event);
}

void Player::stepSource(bool frozen)
{
    if (analyser->precomputing())
        awaitPrecomputation(frozen);
    else if (decoder->isEnded())
        openNext();
    else if (!frozen)
        readBlock();
}

void Player::awaitPrecomputation(bool frozen)
{
    // Silence plays until the run is complete, then the source plays from its start. Not
    // while frozen: that pass would read block 0 but leave the cursor behind, and every row
    // after it would be one block late.
    TFTavrinPrecomputer& precomputer = *analyser->precomputer;
    precomputer.mutex.lock();
    const std::uint32_t done = precomputer.count;
    precomputer.mutex.unlock();
    precomputer.mutex.lock();
    const std::uint32_t total = precomputer.total;
    precomputer.mutex.unlock();
    if (done != total || frozen)
        return;
    precomputer.finish();
    decoder->rewind();
    // A file changed in place since it was opened plays, but its rows are another's.
    if (decoder->isSourceChanged())
        precomputer.dropRows();
    decoder->read(*left, *right);
}

void Player::openNext()
{
    if (!playlist->empty()) {
        const std::string& name = playlist->front();
        if (decoder->open(fileNameText(name))) {
            if (analyser->precompute)
                analyser->precomputer->start(decoder.get());
            std::cout << "Playing: " << name << std::endl;
        } else {
            std::cerr << "Failed to open: " << name << std::endl;
            analyser->precomputer->dropRows();
        }
        playlist->pop_front();
    }
    left->fill(0);
    right->fill(0);
}

void Player::readBlock()
{
    decoder->read(*left, *right);
    if (sf::Keyboard::isKeyPressed(sf::Keyboard::Q))
        analyser->filter(*left, *right);
}

void Player::draw(PassClock& clock)
{
    window->clear(sf::Color(42, 42, 42, 255));
    window->drawAll();
    clock.drawn();
    window->display();
}

void Player::shutdown()
{
    // The worker must be off the decoder before anything goes.
    analyser->precomputer->finish();
    output.release();
    analyser.reset();
    releaseWindowAndSource();
}

void Player::releaseWindowAndSource()
{
    window.reset();
    right.reset();
    left.reset();
    playlist.reset();
    decoder.reset();
}
