#pragma once

#include "Canvas.h"

#include <string_view>
#include <vector>

namespace velmora::artwork
{

/**
    A small single-stroke font for the artwork's captions: the capitals A C E H I L M N O R T V,
    the lower-case z, the digits and the blank. Glyphs are polylines on a grid whose capitals are
    6 units high; layOut turns a text into segments in pixels.
*/
class StrokeFont
{
public:
    /** Segments of the text with its cap height in pixels, centred horizontally on centreX, with
        the top of the capitals at top. tracking is extra space between letters, in units. */
    static std::vector<Segment> layOut (std::string_view text, float centreX, float top,
                                        float capHeight, float tracking = 0.0f);

    /** Width of the laid-out text in pixels. */
    static float measure (std::string_view text, float capHeight, float tracking = 0.0f);
};

} // namespace velmora::artwork
