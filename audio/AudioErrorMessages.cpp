/*
 * Turns the last error code of the decoding library, or of its pro-audio device companion, into a
 * fixed English message. There is one function per failing call, so each lists only the codes that
 * call can give. Each function reads the code once, in its switch, and returns an empty string for
 * any code it does not list, so callers can append the result to their own text without a check.
 * The two device functions read the code through a replaceable function pointer, while the three
 * decoding ones call the library directly.
 */
#include "audio/AudioErrorMessages.h"

#include "platform/asio/BassAsioError.h"
#include "platform/decoding/Bass.h"

// Starts at the library's own query, so the device functions report the device library's real
// codes until something reassigns the pointer.
int (*asioErrorGetCode)() = &BASS_ASIO_ErrorGetCode;

// Messages for a failed device open: the device library's codes appear as plain numbers, each
// paired with the message beside it.
std::string asioInitErrorString()
{
    switch (asioErrorGetCode()) {
    case 3:
        return "The driver could not be initialized.";
    case 14:
        return "A device has already been initialized. You must call BASS_ASIO_Free before you "
               "can initialize again.";
    case 23:
        return "The device number specified is invalid.";
    default:
        return "";
    }
}

// Messages for a failed device start; -1 is the catch-all case, answered with the same text as the
// decoding library's unknown error.
std::string asioStartErrorString()
{
    switch (asioErrorGetCode()) {
    case 8:
        return "BASS_ASIO_Init has not been successfully called.";
    case 14:
        return "The device has already been started.";
    case 18:
        return "No channels have been enabled.";
    case -1:
        return "Some other mystery problem!";
    default:
        return "";
    }
}

// Messages for a failed library initialisation, read from the decoding library's own error state,
// which the device pointer does not touch.
std::string bassInitErrorString()
{
    switch (BASS_ErrorGetCode()) {
    case BASS_ERROR_MEM:
        return "There is insufficient memory.";
    case BASS_ERROR_DRIVER:
        return "There is no available device driver. The device may already be in use.";
    case BASS_ERROR_FORMAT:
        return "The specified format is not supported by the device. Try changing the freq and "
               "flags parameters.";
    case BASS_ERROR_ALREADY:
        return "The device has already been initialized. BASS_Free must be called before it can "
               "be initialized again.";
    case BASS_ERROR_NO3D:
        return "Could not initialize 3D support.";
    case BASS_ERROR_DEVICE:
        return "device is invalid.";
    case BASS_ERROR_DX:
        return "DirectX (or ALSA on Linux or OpenSL ES on Android) is not installed.";
    case BASS_ERROR_UNKNOWN:
        return "Some other mystery problem!";
    default:
        return "";
    }
}

// Messages for a failed stream creation; the format and speaker cases cover channel layouts the
// output cannot take.
std::string bassStreamCreateErrorString()
{
    switch (BASS_ErrorGetCode()) {
    case BASS_ERROR_MEM:
        return "There is insufficient memory.";
    case BASS_ERROR_FORMAT:
        return "The sample format is not supported by the device/drivers. If the stream is more "
               "than stereo or the BASS_SAMPLE_FLOAT flag is used, it could be that they are not "
               "supported.";
    case BASS_ERROR_INIT:
        return "BASS_Init has not been successfully called.";
    case BASS_ERROR_NO3D:
        return "Could not initialize 3D support.";
    case BASS_ERROR_NOTAVAIL:
        return "Only decoding channels (BASS_STREAM_DECODE) are allowed when using the 'no sound' "
               "device. The BASS_STREAM_AUTOFREE flag is also unavailable to decoding channels.";
    case BASS_ERROR_SPEAKER:
        return "The specified SPEAKER flags are invalid. The device/drivers do not support them, "
               "they are attempting to assign a stereo stream to a mono speaker or 3D "
               "functionality is enabled.";
    case BASS_ERROR_UNKNOWN:
        return "Some other mystery problem!";
    default:
        return "";
    }
}

// Messages for a failed start of playback on a channel; a decode-only channel lands in the last
// listed case.
std::string bassChannelPlayErrorString()
{
    switch (BASS_ErrorGetCode()) {
    case BASS_ERROR_BUFLOST:
        return "Should not happen... check that a valid window handle was used with BASS_Init.";
    case BASS_ERROR_HANDLE:
        return "handle is not a valid channel.";
    case BASS_ERROR_START:
        return "The output is paused/stopped, use BASS_Start to start it.";
    case BASS_ERROR_NOHW:
        return "No hardware voices are available (HCHANNEL only). This only occurs if the sample "
               "was loaded/created with the BASS_SAMPLE_VAM flag and BASS_VAM_HARDWARE is set in "
               "the sample's VAM mode, and there are no hardware voices available to play it.";
    case BASS_ERROR_DECODE:
        return "The channel is not playable; it is a 'decoding channel'.";
    default:
        return "";
    }
}
