// Message box as a small SFML window; without a display, the text on standard error.
#include "platform/window/MessageBox.h"

#include <SFML/Graphics.hpp>

#include "platform/window/X11Connection.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <vector>

namespace
{

// Tried in this order; the first one that loads is used.
const char* const fontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
};

bool displayAvailable()
{
    // SFML ends the process when it cannot open the display, so look first.
    Display* probe = XOpenDisplay(nullptr);
    if (!probe)
        return false;
    // The probe only tests the display; SFML makes its own connection.
    XCloseDisplay(probe);
    return true;
}

// False when no file loads, which sends the message to standard error instead.
bool loadFont(sf::Font& font)
{
    for (const char* file : fontFiles)
        if (font.loadFromFile(file))
            return true;
    return false;
}

// Breaks the text into lines no wider than width, at spaces where it can and at the text's own
// line ends.
std::vector<sf::String> wrap(const std::string& text, const sf::Font& font, unsigned size,
                             float width)
{
    std::vector<sf::String> lines;
    std::istringstream paragraphs(text);
    std::string paragraph;
    // Each line of the text is wrapped on its own, so the text's line ends always break, and an
    // empty line stays an empty line.
    while (std::getline(paragraphs, paragraph)) {
        sf::String line;
        std::istringstream words(paragraph);
        std::string word;
        // Reading with >> splits at any run of spaces or tabs, so extra spaces between words are
        // lost.
        while (words >> word) {
            sf::String candidate =
                line.isEmpty() ? sf::String::fromUtf8(word.begin(), word.end())
                               : line + " " + sf::String::fromUtf8(word.begin(), word.end());
            sf::Text probe(candidate, font, size);
            // A word is measured only against a line that already holds text, so a word wider than
            // the limit still gets a line to itself rather than looping.
            if (!line.isEmpty() && probe.getLocalBounds().width > width) {
                lines.push_back(line);
                line = sf::String::fromUtf8(word.begin(), word.end());
            } else {
                line = candidate;
            }
        }
        lines.push_back(line);
    }
    // Empty text still gives one line, so the layout and the drawing have a line to work with.
    if (lines.empty())
        lines.emplace_back();
    return lines;
}

// Any icon other than MB_ICONWARNING, including values the header does not name, draws the red
// circle with a cross.
void drawIcon(sf::RenderTarget& target, unsigned icon, sf::Vector2f centre)
{
    if (icon == MB_ICONWARNING) {
        sf::ConvexShape triangle(3);
        triangle.setPoint(0, {centre.x, centre.y - 17});
        triangle.setPoint(1, {centre.x + 19, centre.y + 16});
        triangle.setPoint(2, {centre.x - 19, centre.y + 16});
        triangle.setFillColor(sf::Color(240, 190, 30));
        target.draw(triangle);
        sf::RectangleShape bar({4, 16});
        bar.setFillColor(sf::Color(30, 30, 30));
        bar.setPosition(centre.x - 2, centre.y - 7);
        target.draw(bar);
        sf::RectangleShape dot({4, 4});
        dot.setFillColor(sf::Color(30, 30, 30));
        dot.setPosition(centre.x - 2, centre.y + 10);
        target.draw(dot);
    } else {
        sf::CircleShape circle(18);
        circle.setOrigin(18, 18);
        circle.setPosition(centre);
        circle.setFillColor(sf::Color(200, 40, 40));
        target.draw(circle);
        // Each stroke turns about its own middle (the origin is half its 22 by 4 size), so the two
        // cross at the centre.
        for (float angle : {45.f, -45.f}) {
            sf::RectangleShape stroke({22, 4});
            stroke.setOrigin(11, 2);
            stroke.setPosition(centre);
            stroke.setRotation(angle);
            stroke.setFillColor(sf::Color::White);
            target.draw(stroke);
        }
    }
}

} // namespace

// Returns only once the box is closed, by its close button, by Return, Enter, Escape or Space, or
// by a full left click on OK.
void showMessageBox(const std::string& text, const std::string& caption, unsigned icon)
{
    sf::Font font;
    if (!displayAvailable() || !loadFont(font)) {
        std::cerr << caption << ": " << text << std::endl;
        return;
    }
    installX11ErrorHandler();

    const unsigned textSize = 14;
    const float margin = 20, iconSize = 40, lineHeight = 20, buttonWidth = 88, buttonHeight = 28;
    // Lines wrap at 440 pixels; the box's width follows the widest line.
    std::vector<sf::String> lines = wrap(text, font, textSize, 440);
    float textWidth = 0;
    for (const sf::String& line : lines)
        textWidth = std::max(textWidth, sf::Text(line, font, textSize).getLocalBounds().width);
    float textHeight = lineHeight * float(lines.size());
    // For example, text 300 pixels wide gives 20·3 + 40 + 300 = 400 pixels, and narrow text still
    // gets 260. Three lines give a height of 60 + max(40, 60) + 28 = 148.
    unsigned width = unsigned(std::max(margin * 3 + iconSize + textWidth, 260.f));
    unsigned height = unsigned(margin * 3 + std::max(iconSize, textHeight) + buttonHeight);

    sf::RenderWindow box(sf::VideoMode(width, height),
                         sf::String::fromUtf8(caption.begin(), caption.end()),
                         sf::Style::Titlebar | sf::Style::Close);
    sf::VideoMode desktop = sf::VideoMode::getDesktopMode();
    // The sizes are cast to int so that a box larger than the desktop gets a negative position
    // rather than an unsigned wrap.
    box.setPosition(
        {(int(desktop.width) - int(width)) / 2, (int(desktop.height) - int(height)) / 2});
    box.requestFocus();

    // The button sits in the bottom-right corner, one margin from both edges.
    sf::FloatRect button(float(width) - margin - buttonWidth, float(height) - margin - buttonHeight,
                         buttonWidth, buttonHeight);
    // Set by a left press on the button and cleared by any other press or any release, so dragging
    // out of the button and back in does not click. It also draws the face as pressed.
    bool pressedOnButton = false;
    while (box.isOpen()) {
        sf::Event event;
        while (box.pollEvent(event)) {
            switch (event.type) {
            case sf::Event::Closed:
                box.close();
                break;
            case sf::Event::KeyPressed:
                if (event.key.code == sf::Keyboard::Return ||
                    event.key.code == sf::Keyboard::Enter ||
                    event.key.code == sf::Keyboard::Escape || event.key.code == sf::Keyboard::Space)
                    box.close();
                break;
            case sf::Event::MouseButtonPressed:
                pressedOnButton =
                    event.mouseButton.button == sf::Mouse::Left &&
                    button.contains(float(event.mouseButton.x), float(event.mouseButton.y));
                break;
            case sf::Event::MouseButtonReleased:
                if (pressedOnButton && event.mouseButton.button == sf::Mouse::Left &&
                    button.contains(float(event.mouseButton.x), float(event.mouseButton.y)))
                    box.close();
                pressedOnButton = false;
                break;
            default:
                break;
            }
        }
        // Once an event has closed the window, nothing more is drawn to it.
        if (!box.isOpen())
            break;
        box.clear(sf::Color(236, 236, 236));
        drawIcon(box, icon, {margin + iconSize / 2, margin + iconSize / 2});
        for (std::size_t i = 0; i < lines.size(); ++i) {
            sf::Text line(lines[i], font, textSize);
            line.setFillColor(sf::Color(20, 20, 20));
            line.setPosition(margin * 2 + iconSize, margin + lineHeight * float(i));
            box.draw(line);
        }
        sf::RectangleShape face({button.width, button.height});
        face.setPosition(button.left, button.top);
        face.setFillColor(pressedOnButton ? sf::Color(180, 180, 180) : sf::Color(214, 214, 214));
        face.setOutlineColor(sf::Color(120, 120, 120));
        face.setOutlineThickness(1);
        box.draw(face);
        sf::Text ok("OK", font, textSize);
        ok.setFillColor(sf::Color(20, 20, 20));
        sf::FloatRect bounds = ok.getLocalBounds();
        // The label's bounds do not start at its origin, so their offset is subtracted to centre
        // it, and the result is rounded to whole pixels.
        ok.setPosition(std::round(button.left + (button.width - bounds.width) / 2 - bounds.left),
                       std::round(button.top + (button.height - bounds.height) / 2 - bounds.top));
        box.draw(ok);
        box.display();
        // The box is redrawn about every 15 ms rather than in a busy loop.
        sf::sleep(sf::milliseconds(15));
    }
}
