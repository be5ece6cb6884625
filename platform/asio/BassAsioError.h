// The pull device's error query alone, for code that also includes the decoding library's codes.
#pragma once

/// The error code of the last device call made on this thread (0 after a success); the codes
/// are listed in platform/asio/BassAsio.h.
int BASS_ASIO_ErrorGetCode();
