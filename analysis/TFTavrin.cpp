#include "analysis/TFTavrin.h"

#include <cmath>
#include <cstring>

// Equal temperament to six significant digits; keys 1, 4, 7, 8, 10 and 11
// are one unit off in the last digit, as the key table has always held them.
const double keyFrequencies[88] = {
    27.5,    29.1353, 30.8677, 32.7032, 34.6479, 36.7081, 38.8909, 41.2035, 43.6536, 46.2493,
    48.9995, 51.913,  55,      58.2705, 61.7354, 65.4064, 69.2957, 73.4162, 77.7817, 82.4069,
    87.3071, 92.4986, 97.9989, 103.826, 110,     116.541, 123.471, 130.813, 138.591, 146.832,
    155.563, 164.814, 174.614, 184.997, 195.998, 207.652, 220,     233.082, 246.942, 261.626,
    277.183, 293.665, 311.127, 329.628, 349.228, 369.994, 391.995, 415.305, 440,     466.164,
    493.883, 523.251, 554.365, 587.33,  622.254, 659.255, 698.456, 739.989, 783.991, 830.609,
    880,     932.328, 987.767, 1046.5,  1108.73, 1174.66, 1244.51, 1318.51, 1396.91, 1479.98,
    1567.98, 1661.22, 1760,    1864.66, 1975.53, 2093,    2217.46, 2349.32, 2489.02, 2637.02,
    2793.83, 2959.96, 3135.96, 3322.44, 3520,    3729.31, 3951.07, 4186.01,
};

TFTavrin::TFTavrin()
{
    const double rate = Signal::frequency;
    const unsigned block = Signal::size;
    for (unsigned k = 0; k < 88; ++k) {
        const float f = float(keyFrequencies[k]);
        // -2 pi in single precision: the phasor turns backwards at the key's frequency.
        const float w = -6.2831855f * f;
        for (unsigned j = 0; j < windowSize; ++j) {
            const double x = double(w) * j / rate;
            cosTable[k][j] = float(std::cos(x));
            sinTable[k][j] = float(std::sin(x));
        }
        std::uint32_t length = std::uint32_t(2.0 * rate / double(f) + 0.5);
        if (length < block)
            length = block;
        lengths[k] = length;
    }
    std::memset(window, 0, sizeof window);
    std::memset(re, 0, sizeof re);
    std::memset(im, 0, sizeof im);
    std::memset(magnitudes, 0, sizeof magnitudes);
}

TFTavrin::~TFTavrin() = default;

void TFTavrin::pushSignal(const Signal& block)
{
    const unsigned size = Signal::size;
    // The block format refuses longer blocks, but the window can't take
    // them whatever happens elsewhere: such a block leaves the analyser as it was.
    if (size > windowSize)
        return;
    std::memmove(window, window + size, (windowSize - size) * sizeof(float));
    std::memcpy(window + windowSize - size, block.samples, size * sizeof(float));
    correlate(window, windowSize);
}

void TFTavrin::computeMagnitudes()
{
    for (unsigned k = 0; k < 88; ++k) {
        const float root = std::sqrt(re[k] * re[k] + im[k] * im[k]);
        magnitudes[k] = float(2.0 * double(root) / double(lengths[k]));
    }
}

void TFTavrin::correlate(const float* x, unsigned count)
{
    // The tables reach windowSize positions; past them there is no phase to use.
    if (count > windowSize) {
        std::memset(re, 0, sizeof re);
        std::memset(im, 0, sizeof im);
        return;
    }
    for (unsigned k = 0; k < 88; ++k) {
        float sumRe = 0.0f;
        float sumIm = 0.0f;
        const unsigned length = lengths[k];
        if (length <= count) {
            for (unsigned a = count - length; a < count; ++a) {
                sumRe += x[a] * cosTable[k][a];
                sumIm += x[a] * sinTable[k][a];
            }
        }
        re[k] = sumRe;
        im[k] = sumIm;
    }
}

void TFTavrin::correlateSignal(const Signal& block)
{
    correlate(block.samples, Signal::size);
}
