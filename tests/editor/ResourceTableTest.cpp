// The embedded pictures as the editor finds them: lookups at the edges of each sequence, the hash
// the lookup rests on, and every entry read back as a PNG file.
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <set>
#include <string>

namespace
{
// The identifier may be null, so PrintTo and caseName each test for that before they read a
// character.
struct LookupCase
{
    const char* identifier;
    bool found;
};

// GoogleTest finds this overload through the argument's namespace and shows the parameter with it.
// Null gets its own branch because streaming a null character pointer is undefined behaviour.
void PrintTo (const LookupCase& c, std::ostream* out)
{
    if (c.identifier == nullptr)
        *out << "null";
    else
        *out << '"' << c.identifier << '"';
}

// Test names must be unique within the suite, and here every character but letters and digits
// becomes an underscore. The prefix keeps two cases apart: "VELMORA_FINAL_00000_png" and "VELMORA
// FINAL_00000.png" turn into the same word and differ just by Found_ and Missing_.
std::string caseName (const testing::TestParamInfo<LookupCase>& info)
{
    std::string name = info.param.found ? "Found_" : "Missing_";

    if (info.param.identifier == nullptr)
        return name + "Null";

    if (*info.param.identifier == 0)
        return name + "Empty";

    // Without the cast, a negative char passed to isalnum would be undefined behaviour.
    for (const auto* c = info.param.identifier; *c != 0; ++c)
        name += std::isalnum (static_cast<unsigned char> (*c)) ? *c : '_';

    return name;
}

class ResourceLookupTest : public testing::TestWithParam<LookupCase>
{};

TEST_P (ResourceLookupTest, FindsExactlyTheTableEntries)
{
    const auto& c = GetParam();
    // Starts at -1 so that the check for 0 on a missing identifier shows that findResource wrote
    // the size itself.
    int size = -1;
    const auto* data = velmora::findResource (c.identifier, size);

    if (c.found)
    {
        ASSERT_NE (data, nullptr);
        EXPECT_GT (size, 8);
        EXPECT_EQ (std::memcmp (data, "\x89PNG\r\n\x1a\n", 8), 0) << "a PNG file from its signature on";
    }
    else
    {
        EXPECT_EQ (data, nullptr);
        EXPECT_EQ (size, 0);
    }
}

// Both sequences are tried at their first and last numbers and just outside: 184 for both, and 4
// for "_png2", which starts at 5.
INSTANTIATE_TEST_SUITE_P (Identifiers, ResourceLookupTest, testing::Values (LookupCase { "VELMORA_FINAL_00000_png", true }, LookupCase { "VELMORA_FINAL_00183_png", true }, LookupCase { "VELMORA_FINAL_00184_png", false }, LookupCase { "VELMORA_FINAL_00005_png2", true }, LookupCase { "VELMORA_FINAL_00183_png2", true }, LookupCase { "VELMORA_FINAL_00004_png2", false }, LookupCase { "VELMORA_FINAL_00000_png2", false }, LookupCase { "VELMORA_FINAL_00184_png2", false }, LookupCase { "Corvane_png", true }, LookupCase { "corvane_png", false }, LookupCase { "VELMORA FINAL_00000.png", false }, LookupCase { nullptr, false }, LookupCase { "", false }),
                          caseName);

TEST (ResourceHash, IsTheBaseThirtyOneHashOfSignedBytes)
{
    // The codes are 97, 98 and 99: (97 * 31 + 98) * 31 + 99 = 96354.
    EXPECT_EQ (velmora::resourceHash ("abc"), 96354u);
    EXPECT_EQ (velmora::resourceHash (""), 0u);
    // Bytes from 0x80 up count as negative: 0xff is -1, in wrapping unsigned arithmetic.
    EXPECT_EQ (velmora::resourceHash ("\xff"), 0xffffffffu);
    // 3007 - 1 = 3006; reading 0xff as unsigned would give 3007 + 255 = 3262.
    EXPECT_EQ (velmora::resourceHash ("a\xff"), 97u * 31u - 1u);
}

// A differently spelled identifier reaches the logo's data, so identifiers in the table need
// distinct hashes; the test over every entry checks that they have them.
TEST (ResourceHash, IsAllTheLookupCompares)
{
    // "...ng" and "...oH" hash alike: ('n' + 1) * 31 + ('g' - 31) = 'n' * 31 + 'g'.
    ASSERT_EQ (velmora::resourceHash ("Corvane_poH"), velmora::resourceHash ("Corvane_png"));

    int logoSize = 0, twinSize = 0;
    const auto* logo = velmora::findResource ("Corvane_png", logoSize);
    EXPECT_EQ (velmora::findResource ("Corvane_poH", twinSize), logo);
    EXPECT_EQ (twinSize, logoSize);
}

/** Reads a big-endian 32-bit number of a PNG header. */
juce::uint32 bigEndian (const unsigned char* p)
{
    // The shifted bytes are widened first, since a byte of 0x80 or more shifted by 24 does not fit
    // a signed int. The bytes 0, 0, 1, 44 give 256 + 44 = 300.
    return (juce::uint32 (p[0]) << 24) | (juce::uint32 (p[1]) << 16) | (juce::uint32 (p[2]) << 8) | p[3];
}

struct Group
{
    const char* format;
    int first, last, width, height, colourType;
};

TEST (ResourceTable, EveryEntryIsAPngOfItsGroupsFormatAndDecodes)
{
    // Both ends of a range count, so these are 184 + 179 + 1 = 364 entries. The logo's format has
    // no conversion: snprintf ignores the number, and the range 0 to 0 gives one pass.
    const Group groups[] = { { "VELMORA_FINAL_%05d_png", 0, 183, 300, 465, 2 },
                             { "VELMORA_FINAL_%05d_png2", 5, 183, 300, 465, 2 },
                             { "Corvane_png", 0, 0, 207, 228, 6 } };
    std::set<juce::uint32> hashes;
    std::set<const unsigned char*> starts;
    juce::int64 totalBytes = 0;

    for (const auto& g : groups)
    {
        for (int n = g.first; n <= g.last; ++n)
        {
            char identifier[40];
            std::snprintf (identifier, sizeof (identifier), g.format, n);
            SCOPED_TRACE (identifier);

            int size = 0;
            const auto* data = velmora::findResource (identifier, size);
            ASSERT_NE (data, nullptr);
            // The signature takes 8 bytes and the header chunk 25, so the header reads below, up
            // to byte 28, stay inside the data. It is an ASSERT because an EXPECT would carry on
            // and read anyway.
            ASSERT_GT (size, 33);

            // The header chunk as any PNG reader sees it: size, 8 bits, colour type, no interlace.
            EXPECT_EQ (std::memcmp (data + 12, "IHDR", 4), 0);
            EXPECT_EQ (bigEndian (data + 16), juce::uint32 (g.width));
            EXPECT_EQ (bigEndian (data + 20), juce::uint32 (g.height));
            EXPECT_EQ (data[24], 8);
            EXPECT_EQ (data[25], g.colourType);
            EXPECT_EQ (data[28], 0);
            // The end chunk carries no data: its type is followed by a four-byte checksum and so
            // starts 8 bytes before the end.
            EXPECT_EQ (std::memcmp (data + size - 8, "IEND", 4), 0) << "the file ends with its end chunk";

            const auto image = juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (size));
            ASSERT_TRUE (image.isValid());
            EXPECT_EQ (image.getWidth(), g.width);
            EXPECT_EQ (image.getHeight(), g.height);

            hashes.insert (velmora::resourceHash (identifier));
            starts.insert (data);
            totalBytes += size;
        }
    }

    // Two identifiers with one hash, or two that lead to the same data, would leave a set smaller
    // than the number of entries.
    EXPECT_EQ (hashes.size(), 364u);
    EXPECT_EQ (starts.size(), 364u);
    std::printf ("embedded pictures: %lld bytes\n", static_cast<long long> (totalBytes));
}

/** Mean absolute difference of the colour channels of two frames. */
double meanDifference (const juce::Image& a, const juce::Image& b)
{
    double sum = 0.0;

    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            // The channels are promoted to int before the subtraction, so a difference can be
            // negative until abs. Alpha is left out.
            sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue());
        }
    }

    // A difference of 30 in red alone at every pixel gives a mean of 10.
    return sum / (a.getWidth() * a.getHeight() * 3);
}

TEST (ResourceTable, SequencesMoveAndLoopWithoutAJump)
{
    for (const auto active : { false, true })
    {
        SCOPED_TRACE (active ? "active" : "inactive");
        const auto& frames = velmora::test::decodedSequence (active);
        double largestStep = 0.0, smallestStep = 1.0e9;

        for (size_t i = 1; i < frames.size(); ++i)
        {
            const auto step = meanDifference (frames[i - 1], frames[i]);
            largestStep = std::max (largestStep, step);
            smallestStep = std::min (smallestStep, step);
        }

        EXPECT_GT (smallestStep, 0.0) << "every frame differs from the one before";
        // The wrap may exceed the largest step by half: with a largest step of 4, it may be up to
        // 6.
        EXPECT_LE (meanDifference (frames.back(), frames.front()), largestStep * 1.5)
            << "the step from the last frame back to the first is like any other";
    }

    // Index 10 counts from each sequence's own first frame, not from the number in the identifier.
    EXPECT_GT (meanDifference (velmora::test::decodedSequence (false)[10], velmora::test::decodedSequence (true)[10]), 10.0)
        << "the two sequences look different";
}
}
