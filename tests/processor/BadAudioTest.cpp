// Whatever comes in, what goes out stays finite and bounded, and once music comes back the output
// is as loud as the music again.

#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

namespace velmora::test
{
namespace
{

    struct BadInput
    {
        const char* name;
        float (*sample) (int channel, int i);
    };

    void PrintTo (const BadInput& b, std::ostream* os) { *os << b.name; }

    const BadInput badInputs[] = {
        { "NaN", [] (int, int i) { return i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.5f; } },
        { "Infinities", [] (int c, int i) { return i % 5 == 0 ? (c == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity() : 0.2f; } },
        { "Denormals", [] (int c, int i) { return (i % 2 == c ? 1.0f : -1.0f) * 1e-41f; } },
        { "FullScaleSquare", [] (int, int i) { return (i / 120) % 2 == 0 ? 1.0f : -1.0f; } },
        { "DC", [] (int c, int) { return c == 0 ? 1.0f : -1.0f; } },
        { "Silence", [] (int, int) { return 0.0f; } },
    };

    /** A chord of decaying partials, restruck every half second. */
    float music (int channel, int i, double rate)
    {
        const auto t = std::fmod (i / rate, 0.5);
        double x = 0.0;
        for (const double f : { 196.0, 246.9, 293.7 })
            for (int h = 1; h <= 4; ++h)
                x += 0.08 / h * std::exp (-2.0 * t) * std::sin (2.0 * 3.141592653589793 * f * h * (i / rate) + channel);
        return (float) x;
    }

    class BadAudio : public testing::TestWithParam<BadInput>
    {};

} // namespace

// A second of music, a second of the bad input, four seconds of music: the output is finite
// throughout, never above 4, and over the last two seconds as loud as the music that came in.
TEST_P (BadAudio, OutputStaysFiniteAndTheLoudnessMatchRecovers)
{
    const auto& bad = GetParam();
    constexpr double rate = 48000.0;
    auto p = makePreparedProcessor (2, rate, 512);
    const auto length = (int) (6 * rate);
    Signal input (2, std::vector<float> ((size_t) length));

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            input[(size_t) c][(size_t) i] = (i >= rate && i < 2 * rate) ? bad.sample (c, i) : music (c, i, rate);

    const auto output = processInBlocks (*p, input, { 512, 128, 500 });

    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < output[c].size(); ++i)
            ASSERT_TRUE (isSaneSample (output[c][i])) << output[c][i] << " at " << i;

    const auto latency = (size_t) p->getLatencySamples();
    const auto from = (size_t) (4 * rate), to = (size_t) length;

    for (size_t c = 0; c < 2; ++c)
    {
        const auto ratio = rms (output[c], from, to) / rms (input[c], from - latency, to - latency);
        EXPECT_NEAR (20.0 * std::log10 (ratio), 0.0, 1.0) << "channel " << c;
    }

    // Whatever the engine made of it, the output stage's gain stayed within its clamps.
    const auto gains = outputStageGains (input, output, rate);

    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < gains[c].size(); ++i)
            ASSERT_TRUE (std::isnan (gains[c][i]) || (gains[c][i] >= 0.85f * 0.99999f && gains[c][i] <= 1.08f * 1.00001f)) << gains[c][i] << " at " << i;
}

INSTANTIATE_TEST_SUITE_P (Inputs, BadAudio, testing::ValuesIn (badInputs), [] (const auto& info) { return std::string (info.param.name); });

} // namespace velmora::test
