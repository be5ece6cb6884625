// Runs of the background key analysis under ThreadSanitizer, driven as the frame loop drives them.
#include "analysis/TFTavrinPrecomputer.h"

#include "audio/BassDecoder.h"
#include "tests/tools/AudioFiles.h"

#include <SFML/System/Lock.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace testaudio;

TEST(PrecomputerRace, RunsReadAndFinishedAsTheFrameLoopDoes)
{
    ASSERT_TRUE(Signal::setFormat(44100, 60));
    TempDir tmp;
    const std::string a = tmp.path("a.wav"), b = tmp.path("b.wav");
    writeWav(a, 44100, 2, 735 * 120 + 100, sines({440, 220}, 44100));
    writeWav(b, 44100, 1, 735 * 50, sine(27.5, 44100));

    BassDecoder d;
    TFTavrinPrecomputer p;
    // Helper threads whatever the machine, then the worker alone, then one per core.
    const unsigned threads[] = {4, 1, 0};
    unsigned run = 0;
    for (const std::string& file : {a, b, a}) {
        p.threads = threads[run++];
        ASSERT_TRUE(d.open(file));
        ASSERT_TRUE(p.start(&d));
        unsigned shown = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (p.running && std::chrono::steady_clock::now() < deadline) {
            unsigned count, total;
            {
                sf::Lock lock(p.mutex);
                count = p.count;
            }
            {
                sf::Lock lock(p.mutex);
                total = p.total;
            }
            ASSERT_LE(count, total);
            shown = p.getCount();
            if (count == total) {
                p.finish();
                d.rewind();
                break;
            }
            std::this_thread::yield();
        }
        ASSERT_FALSE(p.running);
        EXPECT_LE(shown, p.total);
        // After the join the rows belong to this thread.
        float sum = 0;
        for (unsigned i = 0; i < p.total * 88; ++i)
            sum += p.results[i];
        EXPECT_GT(sum, 0.0f);
        for (; p.count < p.total; ++p.count) {
        }
    }
}
