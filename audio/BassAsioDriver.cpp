/*
 * Opens a pro-audio device chosen by the settings, fits the block format to its sample rate, and
 * plays the sample ring on a joined pair of output channels. init must succeed before start. stop
 * undoes what start set up, and free, which the destructor also runs, releases the device. The two
 * flags track that sequence, so a repeated free does nothing and stop acts only on a started
 * device.
 */
#include "audio/BassAsioDriver.h"

#include "audio/AudioErrorMessages.h"
#include "audio/AudioStream.h"
#include "core/Settings.h"
#include "core/Signal.h"
#include "platform/asio/BassAsio.h"
#include "platform/window/MessageBox.h"

#include <SFML/System/Lock.hpp>

#include <algorithm>
#include <iostream>
#include <string>

BassAsioDriver::BassAsioDriver()
    : initialised(false), started(false), rightChannel(0), leftChannel(1)
{
}

BassAsioDriver::~BassAsioDriver()
{
    free();
}

bool BassAsioDriver::init(unsigned sampleRate)
{
    // Refused while a device is open; free must come first.
    if (initialised) {
        std::cerr << "Error BASS ASIO already initialized !" << std::endl;
        return false;
    }
    std::cout << "Looking for ASIO drivers available..." << std::endl;
    std::string name = settingString("ASIO/Driver", "");
    int selected = -1;
    int count = 0;
    BASS_ASIO_DEVICEINFO info;
    // Walks device indices until the query fails, so count ends as the highest valid index plus
    // one. With an empty setting, the first device's name is stored and becomes the name to match,
    // so a later device with the same name takes over the selection.
    for (int i = 0; BASS_ASIO_GetDeviceInfo(i, &info); ++i) {
        count = i + 1;
        std::cout << "Device " << i << std::endl;
        std::cout << "  Name: " << info.name << std::endl;
        std::cout << "  Driver: " << info.driver << std::endl;
        if (name.empty()) {
            name = info.name;
            setSetting("ASIO/Driver", Variant(name));
            selected = i;
        } else if (name == info.name) {
            selected = i;
        }
    }
    std::cout << count << " Driver(s) available" << std::endl;

    if (count == 0) {
        showMessageBox("Unable to find an ASIO driver, now start without", "No ASIO Driver Founds",
                       MB_ICONWARNING);
        std::cout << "Unable to find an ASIO driver start without" << std::endl;
        return false;
    }
    // A stored name that no device has falls back to device 0, which exists because count is at
    // least 1 here.
    if (selected == -1) {
        const std::string text = "The ASIO driver selected in the settings file doesn't exists, "
                                 "now load default driver";
        showMessageBox(text, "Missing ASIO Driver", MB_ICONWARNING);
        std::cout << text << std::endl;
        selected = 0;
    }
    if (!BASS_ASIO_Init(selected, BASS_ASIO_THREAD)) {
        const std::string text = "Error BASS ASIO initialisation failed: " + asioInitErrorString();
        showMessageBox(text, "BASS ASIO Init Error", MB_ICONERROR);
        std::cerr << text << std::endl;
        return false;
    }

    if (BASS_ASIO_SetRate(static_cast<double>(sampleRate))) {
        std::cout << "ASIO Rate set to " << Signal::frequency << std::endl;
    } else {
        const double rate = BASS_ASIO_GetRate();
        std::cout << "Warning: Cannot set ASIO sample rate to " << sampleRate
                  << "Hz, this will reconfigure alls signals frequency at " << rate << "Hz now"
                  << std::endl;
        // For example, asked for 44100 Hz on a device fixed at 48000 Hz, the block format is
        // rebuilt at 48000 with the same refresh rate. If that is rejected or yields another
        // frequency, the device is released and init fails with initialised still false.
        const unsigned deviceRate = static_cast<unsigned>(BASS_ASIO_GetRate());
        // Blocks at the device's rate must stay within what the analysis handles; playing on at
        // the old rate would play everything at the wrong speed.
        if (!Signal::setFormat(deviceRate, Signal::refreshRate) ||
            Signal::frequency != deviceRate) {
            std::cerr << "Error the ASIO device rate " << deviceRate
                      << "Hz does not give usable blocks at " << Signal::refreshRate
                      << " blocks per second (\"Signal/RefreshRate\")" << std::endl;
            BASS_ASIO_Free();
            return false;
        }
    }
    initialised = true;
    return true;
}

bool BassAsioDriver::start(AudioStream* stream)
{
    rightChannel = settingInt("ASIO/ChannelRightID", 1);
    leftChannel = settingInt("ASIO/ChannelLeftID", 0);

    std::cout << "Looking for Channels available..." << std::endl;
    std::uint32_t count = 0;
    BASS_ASIO_CHANNELINFO info;
    for (std::uint32_t i = 0; BASS_ASIO_ChannelGetInfo(false, i, &info); ++i) {
        count = i + 1;
        std::cout << "Device ID: " << i << std::endl;
        std::cout << "  Name: " << info.name << std::endl;
        std::cout << "  Group: " << info.group << std::endl;
    }
    std::cout << count << " Channels available..." << std::endl;

    if (count < 2) {
        showMessageBox("Error the driver not provide stereo channels", "Need 2 channels",
                       MB_ICONERROR);
        return false;
    }
    // A setting beyond the device's channels resets both sides, not only the bad one, so the pair
    // becomes 0 and 1 together.
    if (rightChannel >= count || leftChannel >= count) {
        rightChannel = 1;
        leftChannel = 0;
    } else if (rightChannel == leftChannel) {
        // One channel can't carry both sides: the pair would play at the wrong speed.
        std::cerr
            << "Error \"ASIO/ChannelLeftID\" and \"ASIO/ChannelRightID\" name the same channel "
            << leftChannel << ", using channels 0 and 1" << std::endl;
        rightChannel = 1;
        leftChannel = 0;
    }

    // Only the left channel gets the callback and the ring as its user pointer; the right one is
    // joined to it, so one callback per period writes both sides interleaved, the layout the ring
    // stores. Failures of these two calls are only logged, and start goes on.
    if (!BASS_ASIO_ChannelEnable(false, leftChannel, &BassAsioDriver::asioProc, stream))
        std::cerr << "Cannot enable channel left (Device ID: " << leftChannel << ")" << std::endl;
    if (!BASS_ASIO_ChannelJoin(false, rightChannel, static_cast<int>(leftChannel)))
        std::cerr << "Cannot enable channel right (Device ID: " << rightChannel << ")" << std::endl;
    // A 16-bit format on the channel that carries the callback matches the ring's short values, so
    // asioProc only copies.
    BASS_ASIO_ChannelSetFormat(false, leftChannel, BASS_ASIO_FORMAT_16BIT);

    if (!BASS_ASIO_Start(0, 0)) {
        const std::string text = asioStartErrorString();
        showMessageBox(text, "Can't start ASIO device", MB_ICONERROR);
        std::cerr << "Can't start ASIO device: " << text << std::endl;
        return false;
    }
    std::cout << "ASIO Device Started !" << std::endl;
    started = true;
    return true;
}

void BassAsioDriver::stop()
{
    // Only a started device is stopped and has its channel enable and join cleared, so a later
    // start can set them again.
    if (!initialised) {
        std::cerr << "Error you must initialize ASIO driver before use it" << std::endl;
    } else if (started) {
        BASS_ASIO_Stop();
        std::cout << "ASIO Device Stopped !" << std::endl;
        BASS_ASIO_ChannelReset(false, -1, BASS_ASIO_RESET_ENABLE | BASS_ASIO_RESET_JOIN);
        started = false;
    }
}

void BassAsioDriver::free()
{
    if (initialised) {
        BASS_ASIO_Free();
        initialised = false;
        started = false;
    }
}

unsigned BassAsioDriver::ringCapacity() const
{
    // The frame loop adds one block per pass; a device that takes a long period at once
    // would otherwise find the ring short every period.
    unsigned blocks = 3;
    BASS_ASIO_INFO info;
    // For example, with 512-value blocks and a preferred period of 1024: frames = 2048 + 512 =
    // 2560, rounded up to 5 blocks, giving 2 x 5 x 512 = 5120 values. A period of 256 gives 2
    // blocks, raised to the minimum of 3, giving 3072 values.
    if (initialised && BASS_ASIO_GetInfo(&info) && Signal::size > 0) {
        const unsigned frames = 2 * info.bufpref + Signal::size;
        blocks = std::max(blocks, (frames + Signal::size - 1) / Signal::size);
    }
    return 2 * blocks * Signal::size;
}

std::uint32_t BassAsioDriver::asioProc(bool input, std::uint32_t, void* buffer,
                                       std::uint32_t length, void* user)
{
    if (input)
        return 0;
    AudioStream* stream = static_cast<AudioStream*>(user);
    sf::Lock lock(*stream);
    // length is in bytes and each 16-bit value takes two, so the ring is asked for length / 2
    // values and the count is turned back into bytes. For example, 1024 bytes asks for 512 values,
    // and 300 available values give 600 bytes.
    const std::uint32_t got = 2 * stream->read(static_cast<short*>(buffer), length / 2);
    // Before the frame loop's first push a short ring is expected, so nothing is reported.
    if (!stream->reportShortages)
        return got;
    if (got == 0)
        std::cerr << "Critical here: ASIO want " << length << " but there is no data in queue"
                  << std::endl;
    else if (got != length)
        std::cerr << "Critical here: ASIO fill " << length - got << " bytes with silence"
                  << std::endl;
    return got;
}
