// Float samples to a writer's integers: the inverse of the framework's readers, which give a b-bit
// sample k as k / 2^(b-1), rounded to the nearest step and kept within the scale.
#include "IntegerSamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using velmora::render::toIntegerSamples;

TEST (IntegerSamples, ReadersSamplesComeBackAsTheSameIntegers)
{
    // Every 16-bit sample, and 24-bit ones across the scale, as the readers give them.
    for (const auto bits : { 16, 24 })
    {
        const auto fullScale = 1 << (bits - 1);
        const auto step = bits == 16 ? 1 : 97;

        for (int k = -fullScale; k < fullScale; k += step)
        {
            const auto x = (float) ((double) k / fullScale);
            int out = 0;
            toIntegerSamples (&x, &out, 1, bits);
            ASSERT_EQ (out, k * (1 << (32 - bits))) << bits << "-bit sample " << k;
        }
    }
}

TEST (IntegerSamples, RoundsToTheNearestStepWithinTheScale)
{
    const struct
    {
        float x;
        int bits;
        int expected;
    } cases[] = {
        { 20000.4f / 32768.0f, 16, 20000 << 16 },
        { 20000.6f / 32768.0f, 16, 20001 << 16 },
        { -20000.6f / 32768.0f, 16, -20001 * 65536 },
        { 1.0f, 16, 32767 << 16 }, // full scale is one step short of +1
        { 1.5f, 16, 32767 << 16 },
        { -1.0f, 16, std::numeric_limits<int>::min() },
        { -7.0f, 16, std::numeric_limits<int>::min() },
        { 1.0f, 24, 8388607 << 8 },
        { 1.0f, 32, std::numeric_limits<int>::max() },
        { -1.0f, 32, std::numeric_limits<int>::min() },
        { 0.5f, 32, 1 << 30 },
        { 0.25f, 8, 32 << 24 },
        { -1.0f, 8, std::numeric_limits<int>::min() },
        { std::numeric_limits<float>::quiet_NaN(), 16, 0 },
        { std::numeric_limits<float>::infinity(), 16, 32767 << 16 },
    };

    for (const auto& c : cases)
    {
        int out = 0;
        toIntegerSamples (&c.x, &out, 1, c.bits);
        EXPECT_EQ (out, c.expected) << c.x << " at " << c.bits << " bits";
    }
}
