// The audio libraries' error codes turned into messages.
#include "audio/AudioErrorMessages.h"

#include "platform/asio/BassAsioError.h"
#include "platform/decoding/BassChannel.h"

#include <gtest/gtest.h>

namespace
{

// Shared with the fake below, which returns asioCode and counts each call in asioQueries, so a
// case can check how often a message function asked the device library for its error.
int asioCode = 0;
int asioQueries = 0;

// Installed through the replaceable asioErrorGetCode pointer, so the ASIO cases run without a
// device.
int fakeAsioErrorGetCode()
{
    ++asioQueries;
    return asioCode;
}

// The asio flag picks where the code is planted: the faked ASIO query when true, bass::setError
// when false. An empty message means the function has no text for that code.
struct Case {
    std::string (*function)();
    bool asio;
    int code;
    const char* message;
};

// Codes outside a function's list give an empty string, so 8 is empty for asioInitErrorString but
// has text for asioStartErrorString. -1 gives "Some other mystery problem!" for three functions
// but is empty for asioInitErrorString and bassChannelPlayErrorString. 0 is empty for every
// function.
const Case cases[] = {
    {asioInitErrorString, true, 3, "The driver could not be initialized."},
    {asioInitErrorString, true, 14,
     "A device has already been initialized. You must call BASS_ASIO_Free before you can "
     "initialize again."},
    {asioInitErrorString, true, 23, "The device number specified is invalid."},
    {asioInitErrorString, true, -1, ""},
    {asioInitErrorString, true, 0, ""},
    {asioInitErrorString, true, 8, ""},
    {asioStartErrorString, true, 8, "BASS_ASIO_Init has not been successfully called."},
    {asioStartErrorString, true, 14, "The device has already been started."},
    {asioStartErrorString, true, 18, "No channels have been enabled."},
    {asioStartErrorString, true, -1, "Some other mystery problem!"},
    {asioStartErrorString, true, 0, ""},
    {asioStartErrorString, true, 3, ""},
    {bassInitErrorString, false, 1, "There is insufficient memory."},
    {bassInitErrorString, false, 3,
     "There is no available device driver. The device may already be in use."},
    {bassInitErrorString, false, 6,
     "The specified format is not supported by the device. Try changing the freq and flags "
     "parameters."},
    {bassInitErrorString, false, 14,
     "The device has already been initialized. BASS_Free must be called before it can be "
     "initialized again."},
    {bassInitErrorString, false, 21, "Could not initialize 3D support."},
    {bassInitErrorString, false, 23, "device is invalid."},
    {bassInitErrorString, false, 39,
     "DirectX (or ALSA on Linux or OpenSL ES on Android) is not installed."},
    {bassInitErrorString, false, -1, "Some other mystery problem!"},
    {bassInitErrorString, false, 0, ""},
    {bassInitErrorString, false, 45, ""},
    {bassStreamCreateErrorString, false, 1, "There is insufficient memory."},
    {bassStreamCreateErrorString, false, 6,
     "The sample format is not supported by the device/drivers. If the stream is more than "
     "stereo or the BASS_SAMPLE_FLOAT flag is used, it could be that they are not supported."},
    {bassStreamCreateErrorString, false, 8, "BASS_Init has not been successfully called."},
    {bassStreamCreateErrorString, false, 21, "Could not initialize 3D support."},
    {bassStreamCreateErrorString, false, 37,
     "Only decoding channels (BASS_STREAM_DECODE) are allowed when using the 'no sound' device. "
     "The BASS_STREAM_AUTOFREE flag is also unavailable to decoding channels."},
    {bassStreamCreateErrorString, false, 42,
     "The specified SPEAKER flags are invalid. The device/drivers do not support them, they are "
     "attempting to assign a stereo stream to a mono speaker or 3D functionality is enabled."},
    {bassStreamCreateErrorString, false, -1, "Some other mystery problem!"},
    {bassStreamCreateErrorString, false, 0, ""},
    {bassStreamCreateErrorString, false, 2, ""},
    {bassChannelPlayErrorString, false, 4,
     "Should not happen... check that a valid window handle was used with BASS_Init."},
    {bassChannelPlayErrorString, false, 5, "handle is not a valid channel."},
    {bassChannelPlayErrorString, false, 9,
     "The output is paused/stopped, use BASS_Start to start it."},
    {bassChannelPlayErrorString, false, 29,
     "No hardware voices are available (HCHANNEL only). This only occurs if the sample was "
     "loaded/created with the BASS_SAMPLE_VAM flag and BASS_VAM_HARDWARE is set in the sample's "
     "VAM mode, and there are no hardware voices available to play it."},
    {bassChannelPlayErrorString, false, 38,
     "The channel is not playable; it is a 'decoding channel'."},
    {bassChannelPlayErrorString, false, -1, ""},
    {bassChannelPlayErrorString, false, 0, ""},
};

TEST(AudioErrorMessages, EachCodeGivesItsFunctionsText)
{
    // The real pointer is saved and put back at the end, because AsioQueryIsTheDeviceLibrarysOwn
    // expects to find it unchanged.
    auto saved = asioErrorGetCode;
    asioErrorGetCode = &fakeAsioErrorGetCode;
    for (const Case& c : cases) {
        asioQueries = 0;
        // The source a case does not use is set to 0. If a function reads the wrong library it
        // gets 0, which is empty for every function, so any case that expects text fails.
        asioCode = c.asio ? c.code : 0;
        bass::setError(c.asio ? 0 : c.code);
        EXPECT_EQ(c.function(), c.message) << "code " << c.code;
        // An ASIO message must query the code exactly once. A decoding-library message must not
        // call the ASIO query at all.
        EXPECT_EQ(asioQueries, c.asio ? 1 : 0) << "code " << c.code;
    }
    asioErrorGetCode = saved;
}

TEST(AudioErrorMessages, AskTheDecodingLibrarysRealLastError)
{
    // A second initialisation fails with "already" on this thread.
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    EXPECT_FALSE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(bassInitErrorString(), "The device has already been initialized. BASS_Free must be "
                                     "called before it can be initialized again.");
    // This runs with the device from the ASSERT above still initialised. The check uses rfind at
    // position 0, so it only tests that the message starts with that text.
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, "/x.wav", 0, 0, BASS_SAMPLE_FLOAT), 0u);
    EXPECT_EQ(bassStreamCreateErrorString().rfind("Only decoding channels", 0), 0u);
    EXPECT_TRUE(BASS_Free());
    // After BASS_Free nothing is initialised, so even a BASS_STREAM_DECODE stream fails, and it
    // fails with the "not called" text.
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, "/x.wav", 0, 0, BASS_STREAM_DECODE), 0u);
    EXPECT_EQ(bassStreamCreateErrorString(), "BASS_Init has not been successfully called.");
}

TEST(AudioErrorMessages, AsioQueryIsTheDeviceLibrarysOwn)
{
    // Holds only if the first test put the pointer back.
    EXPECT_EQ(asioErrorGetCode, &BASS_ASIO_ErrorGetCode);
    // No device call yet on this thread: no error, no message.
    EXPECT_EQ(asioInitErrorString(), "");
    EXPECT_EQ(asioStartErrorString(), "");
}

} // namespace
