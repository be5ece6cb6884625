// sondrel-demo: writes the bundled demo sound to the WAV file named on the command line.
#include "app/DemoSound.h"

#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "Usage: sondrel-demo OUTPUT.wav" << std::endl;
        return 2;
    }
    const std::vector<float> frames = DemoSound::render();
    if (!DemoSound::writeWav(argv[1], frames, DemoSound::rate)) {
        std::cerr << "Could not write " << argv[1] << std::endl;
        return 1;
    }
    return 0;
}
