// Test helper: an ALSA configuration that makes the default device write every played byte
// to a file, so a test can hear exactly what a program sent.
#pragma once

#include <string>

namespace testing_tools
{

/// The text of an .asoundrc whose default device copies raw samples to file and passes them
/// on to slave: "\"null\"" throws them away as fast as they come; a device definition (for
/// example a plug onto a JACK server) paces them in real time.
inline std::string alsaFileCaptureConfig(const std::string& file,
                                         const std::string& slave = "\"null\"")
{
    return "pcm.!default {\n  type file\n  file \"" + file + "\"\n  format \"raw\"\n  slave.pcm " +
           slave + "\n}\n";
}

} // namespace testing_tools
