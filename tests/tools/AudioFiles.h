// Test audio made on the spot: WAV bytes, files encoded by the ffmpeg tool, a tracker module.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace testaudio
{

/// A fresh folder under the system's temporary folder, removed with its
/// contents when the object goes.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path(const std::string& name) const { return dir + "/" + name; }
    const std::string dir;
};

/// Sample of one channel at one frame, in -1..1.
using Generator = std::function<float(std::size_t frame, unsigned channel)>;

/// A sine of freq Hz at amplitude amp.
Generator sine(double freq, double rate, double amp = 0.5);
/// Channel c gets a sine of freqs[c] Hz.
Generator sines(std::vector<double> freqs, double rate, double amp = 0.5);

/// Writes a 16-bit PCM WAV file.
void writeWav(const std::string& path, unsigned rate, unsigned chans, std::size_t frames,
              const Generator& gen);
/// The 16-bit value writeWav stores for x, as a float the decoder gives back.
float pcm16(float x);

/// Runs the ffmpeg tool: input, then the output options and file. True on success.
bool ffmpeg(const std::string& input, const std::string& outputOptions, const std::string& output);

/// Writes a four-channel ProTracker module ("M.K."): one pattern, a short
/// looped sample played from the first row, rows rows long.
void writeMod(const std::string& path, unsigned rows = 16);

/// Writes bytes to a file.
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> readBytes(const std::string& path);

/// Frequency in Hz, in [lo, hi] at 1 Hz steps, with the most energy in x.
double dominantFrequency(const std::vector<float>& x, double rate, double lo, double hi);

} // namespace testaudio
