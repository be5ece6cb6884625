// Fixed English messages for the last error code of the audio libraries.
#pragma once

#include <string>

/// The pro-audio device library's error query, asked by the two ASIO
/// functions: BASS_ASIO_ErrorGetCode (tests may point it elsewhere).
extern int (*asioErrorGetCode)();

/// Each asks its library's last error code once, on the calling thread, and
/// returns that code's message; an unlisted code (and 0) gives "".
std::string asioInitErrorString();
std::string asioStartErrorString();
std::string bassInitErrorString();
std::string bassStreamCreateErrorString();
std::string bassChannelPlayErrorString();
