/*
 * Turns caption text into line segments in pixels, from glyphs described in code. layOut takes the
 * total width from measure to find the left edge, then walks the characters, fetching polylines
 * from glyphFor and scaling them into place. Both must use the same advances and gaps, or the text
 * is no longer centred. Nothing is kept between calls.
 */
#include "StrokeFont.h"

#include <cmath>
#include <numbers>

namespace velmora::artwork
{

namespace
{
    // In glyph units from the letter's left edge; y grows downwards, 0 at the top of the capitals
    // and 6 at their foot.
    struct Point
    {
        float x, y;
    };

    using Polyline = std::vector<Point>;

    // Each polyline is one pen stroke: layOut links neighbouring points within a stroke but not
    // across two.
    struct Glyph
    {
        float advance = 0.0f; // units, without the gap between letters
        std::vector<Polyline> strokes;
    };

    // Pixels per unit are capHeight / capUnits, so a cap height of 34 makes a unit about 5.67
    // pixels.
    constexpr float capUnits = 6.0f;
    constexpr float gapUnits = 1.4f;

    /** An elliptic arc from angle a0 to a1 (degrees, counter-clockwise on screen, 0 = right). */
    Polyline arc (float cx, float cy, float rx, float ry, float a0, float a1, int steps = 24)
    {
        Polyline points;

        // The bound is inclusive because 24 segments need 25 points; this way both end angles are
        // reached.
        for (int i = 0; i <= steps; ++i)
        {
            const auto a = (a0 + (a1 - a0) * static_cast<float> (i) / static_cast<float> (steps))
                           * std::numbers::pi_v<float> / 180.0f;
            // The sine is subtracted as y grows downwards: 90 degrees gives cy - ry, the top. With
            // a1 below a0 the arc runs clockwise.
            points.push_back ({ cx + rx * std::cos (a), cy - ry * std::sin (a) });
        }

        return points;
    }

    // Makes one stroke of two, so a straight line also appears from the last point of a to the
    // first of b.
    Polyline join (Polyline a, const Polyline& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    Glyph glyphFor (char c)
    {
        switch (c)
        {
            case 'A':
                return { 4.4f, { { { 0, 6 }, { 2.2f, 0 }, { 4.4f, 6 } }, { { 0.8f, 4 }, { 3.6f, 4 } } } };
            case 'C':
                // Stops 50 degrees short of the right-hand side at both ends, leaving the opening
                // of the letter.
                return { 4.2f, { arc (2.5f, 3, 2.5f, 3, 50, 310) } };
            case 'E':
                return { 3.6f, { { { 3.6f, 0 }, { 0, 0 }, { 0, 6 }, { 3.6f, 6 } }, { { 0, 3 }, { 3, 3 } } } };
            case 'H':
                return { 4.0f, { { { 0, 0 }, { 0, 6 } }, { { 4, 0 }, { 4, 6 } }, { { 0, 3 }, { 4, 3 } } } };
            case 'I':
                // A lone stem has no width, so the gaps around it do all the spacing.
                return { 0.0f, { { { 0, 0 }, { 0, 6 } } } };
            case 'L':
                return { 3.4f, { { { 0, 0 }, { 0, 6 }, { 3.4f, 6 } } } };
            case 'M':
                return { 5.0f, { { { 0, 6 }, { 0, 0 }, { 2.5f, 4.2f }, { 5, 0 }, { 5, 6 } } } };
            case 'N':
                return { 4.0f, { { { 0, 6 }, { 0, 0 }, { 4, 6 }, { 4, 0 } } } };
            case 'O':
                return { 5.0f, { arc (2.5f, 3, 2.5f, 3, 0, 360, 40) } };
            case 'R':
                // One stroke goes up the stem, round the bowl and back to the stem at half height;
                // the leg is a second stroke.
                return { 4.0f, { join (join ({ { 0, 6 }, { 0, 0 } }, arc (2.3f, 1.5f, 1.7f, 1.5f, 90, -90, 16)), { { 0, 3 } }), { { 2.0f, 3 }, { 4, 6 } } } };
            case 'T':
                return { 4.0f, { { { 0, 0 }, { 4, 0 } }, { { 2, 0 }, { 2, 6 } } } };
            case 'V':
                return { 4.4f, { { { 0, 0 }, { 2.2f, 6 }, { 4.4f, 0 } } } };
            case 'z':
                return { 3.2f, { { { 0, 2 }, { 3.2f, 2 }, { 0, 6 }, { 3.2f, 6 } } } };
            case '0':
                return { 4.0f, { arc (2, 3, 2, 3, 0, 360, 40) } };
            case '1':
                return { 2.4f, { { { 0, 1.2f }, { 1.6f, 0 }, { 1.6f, 6 } } } };
            case '2':
                // The join draws the diagonal, from the end of the hook down to the left end of
                // the foot.
                return { 4.0f, { join (arc (2, 1.9f, 1.9f, 1.9f, 160, -35, 20), { { 0, 6 }, { 4, 6 } }) } };
            case '3':
                return { 4.0f, { arc (1.9f, 1.5f, 1.8f, 1.5f, 150, -90, 18), arc (1.9f, 4.3f, 2.0f, 1.7f, 90, -160, 20) } };
            case '4':
                return { 4.2f, { { { 3.2f, 6 }, { 3.2f, 0 }, { 0, 4.2f }, { 4.2f, 4.2f } } } };
            case '5':
                return { 4.0f, { join ({ { 3.7f, 0 }, { 0.5f, 0 }, { 0.3f, 2.8f } }, arc (2.0f, 4.1f, 1.95f, 1.9f, 135, -150, 24)) } };
            case '6':
                return { 4.0f, { join (arc (2.1f, 2.4f, 1.9f, 2.4f, 60, 180, 12), arc (2.0f, 4.2f, 2.0f, 1.8f, 180, -180, 30)) } };
            case '7':
                return { 4.0f, { { { 0, 0 }, { 4, 0 }, { 1.4f, 6 } } } };
            case '8':
                return { 4.0f, { arc (2, 1.45f, 1.7f, 1.45f, 0, 360, 28), arc (2, 4.35f, 2, 1.65f, 0, 360, 32) } };
            case '9':
                return { 4.0f, { join (arc (2.0f, 1.8f, 2.0f, 1.8f, 0, 360, 30), arc (1.9f, 3.6f, 1.9f, 2.4f, 0, -120, 12)) } };
            default:
                return { 2.6f, {} }; // blank, and anything this font lacks
        }
    }
}

// Gaps count only between characters. "440 Hz" with tracking 0.4 has advances of 22.2 units plus
// five gaps of 1.8, so 31.2 units, or about 176.8 pixels at a cap height of 34.
float StrokeFont::measure (std::string_view text, float capHeight, float tracking)
{
    const auto scale = capHeight / capUnits;
    float units = 0.0f;

    for (std::size_t i = 0; i < text.size(); ++i)
        units += glyphFor (text[i]).advance + (i + 1 < text.size() ? gapUnits + tracking : 0.0f);

    return units * scale;
}

std::vector<Segment> StrokeFont::layOut (std::string_view text, float centreX, float top,
                                         float capHeight, float tracking)
{
    const auto scale = capHeight / capUnits;
    auto x = centreX - measure (text, capHeight, tracking) * 0.5f;
    std::vector<Segment> segments;

    for (auto c : text)
    {
        const auto glyph = glyphFor (c);

        // A stroke of n points gives n - 1 segments, and a blank gives none.
        for (const auto& stroke : glyph.strokes)
            for (std::size_t i = 1; i < stroke.size(); ++i)
                segments.push_back ({ x + stroke[i - 1].x * scale, top + stroke[i - 1].y * scale,
                                      x + stroke[i].x * scale, top + stroke[i].y * scale });

        // A gap is added after the last letter too, but x is not read again then.
        x += (glyph.advance + gapUnits + tracking) * scale;
    }

    return segments;
}

} // namespace velmora::artwork
