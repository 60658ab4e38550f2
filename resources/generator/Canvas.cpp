/*
 * Draws anti-aliased shapes into a buffer of float pixels and turns it into bytes at the end.
 * Strokes, rings and discs all reduce to a distance per pixel, which becomes a coverage and a glow
 * that blend adds to the colour already there, so the order of calls shows in the picture. Filling
 * a canvas or an ellipse instead replaces colour and alpha, while blend leaves alpha alone. Sums
 * may pass 1 until toBytes clamps them. PolarGrid and DistanceField keep distances for reuse and
 * must be measured for the size of the canvas they are drawn on.
 */
#include "Canvas.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::artwork
{

// 0xff8000 gives 1.0, about 0.502 and 0; bits above the lowest 24 are ignored.
Colour Colour::fromRgb (std::uint32_t rgb) noexcept
{
    return { static_cast<float> ((rgb >> 16) & 0xff) / 255.0f,
             static_cast<float> ((rgb >> 8) & 0xff) / 255.0f,
             static_cast<float> (rgb & 0xff) / 255.0f };
}

// t is not clamped, so values outside 0 to 1 extrapolate beyond the two colours.
Colour Colour::mix (Colour a, Colour b, float t) noexcept
{
    return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
}

// Starts as transparent black. Strokes do not raise alpha, so a picture stored with alpha needs a
// fill or an ellipse beneath them.
Canvas::Canvas (int w, int h)
    : width (w),
      height (h),
      pixels (static_cast<std::size_t> (w * h) * 4, 0.0f)
{
}

void Canvas::fill (const std::function<Colour (float, float)>& colourAt)
{
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // Colours are sampled at pixel centres, so the first pixel asks for (0.5, 0.5).
            auto c = colourAt (static_cast<float> (x) + 0.5f, static_cast<float> (y) + 0.5f);
            auto* p = &pixels[static_cast<std::size_t> (y * width + x) * 4];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = 1.0f;
        }
    }
}

void Canvas::blend (int x, int y, Colour colour, float coverage, Colour glow) noexcept
{
    auto* p = &pixels[static_cast<std::size_t> (y * width + x) * 4];
    p[0] = p[0] + (colour.r - p[0]) * coverage + glow.r;
    p[1] = p[1] + (colour.g - p[1]) * coverage + glow.g;
    p[2] = p[2] + (colour.b - p[2]) * coverage + glow.b;
}

void Canvas::forEachNear (float left, float top, float right, float bottom,
                          const std::function<float (float, float)>& distanceAt,
                          float strokeWidth, Colour colour, float opacity, float glowRadius, float glowStrength)
{
    // Far enough out, the glow is below a thousandth of its strength.
    const auto reach = strokeWidth * 0.5f + 1.0f + glowRadius * 2.7f;
    // The limits are inclusive pixel indices. A shape wholly off the canvas leaves the first index
    // above the last, and the loops do nothing.
    const auto x0 = std::max (0, static_cast<int> (std::floor (left - reach)));
    const auto y0 = std::max (0, static_cast<int> (std::floor (top - reach)));
    const auto x1 = std::min (width - 1, static_cast<int> (std::ceil (right + reach)));
    const auto y1 = std::min (height - 1, static_cast<int> (std::ceil (bottom + reach)));

    for (int y = y0; y <= y1; ++y)
    {
        for (int x = x0; x <= x1; ++x)
        {
            const auto d = distanceAt (static_cast<float> (x) + 0.5f, static_cast<float> (y) + 0.5f);

            if (d > reach)
                continue;

            // The edge is a ramp one pixel wide: a stroke of width 2 covers fully up to distance
            // 0.5, half at 1 and nothing from 1.5. Strokes thinner than a pixel get paler, width
            // 0.5 peaking at 0.75.
            const auto coverage = std::clamp (strokeWidth * 0.5f + 0.5f - d, 0.0f, 1.0f) * opacity;
            // The glow is measured from the centre line, not the stroke's edge, and opacity does
            // not dim it. The test on the radius avoids dividing by zero.
            const auto glow = glowRadius > 0.0f ? glowStrength * std::exp (-(d * d) / (glowRadius * glowRadius)) : 0.0f;
            blend (x, y, colour, coverage, colour * glow);
        }
    }
}

// Does the costly trigonometry once per pixel, so that strokeRings needs only two products for
// each ring's wave. Values are stored row by row, and strokeRings recovers the pixel from that
// order.
PolarGrid PolarGrid::measure (float cx, float cy, float lobes, int width, int height)
{
    PolarGrid grid { cx, cy, {}, {}, {} };

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const auto dx = static_cast<float> (x) + 0.5f - cx, dy = static_cast<float> (y) + 0.5f - cy;
            // The angle jumps from pi to -pi on the left of the centre; a whole number of lobes
            // makes the wave meet itself there.
            const auto angle = std::atan2 (dy, dx) * lobes;
            grid.rho.push_back (std::sqrt (dx * dx + dy * dy));
            grid.sinLobes.push_back (std::sin (angle));
            grid.cosLobes.push_back (std::cos (angle));
        }
    }

    return grid;
}

void Canvas::strokeRings (const PolarGrid& grid, const std::vector<Ring>& rings)
{
    for (const auto& ring : rings)
    {
        // sin (lobes * angle + phase) from the grid's sin and cos of lobes * angle.
        const auto sinPart = ring.wobble * std::cos (ring.wobblePhase);
        // With a phase of pi / 2 the sine part vanishes and this part carries the whole wobble.
        const auto cosPart = ring.wobble * std::sin (ring.wobblePhase);
        const auto reach = ring.strokeWidth * 0.5f + 1.0f + ring.glowRadius * 2.7f;
        const auto glowScale = ring.glowRadius > 0.0f ? 1.0f / (ring.glowRadius * ring.glowRadius) : 0.0f;

        for (std::size_t i = 0, n = grid.rho.size(); i < n; ++i)
        {
            // This is the distance along the radius, close to the true distance to the outline as
            // long as the wobble is gentle.
            const auto d = std::abs (grid.rho[i] - ring.radius - sinPart * grid.sinLobes[i] - cosPart * grid.cosLobes[i]);

            if (d > reach)
                continue;

            const auto coverage = std::clamp (ring.strokeWidth * 0.5f + 0.5f - d, 0.0f, 1.0f) * ring.opacity;
            const auto glow = glowScale > 0.0f ? ring.glowStrength * std::exp (-(d * d) * glowScale) : 0.0f;
            // Turns the grid's running index back into a pixel: with width 100, index 250 is x =
            // 50, y = 2. A grid of another width would shear the rings.
            const auto x = static_cast<int> (i % static_cast<std::size_t> (width));
            const auto y = static_cast<int> (i / static_cast<std::size_t> (width));
            blend (x, y, ring.colour, coverage, ring.colour * glow);
        }
    }
}

void Canvas::strokeWave (const std::function<float (float)>& f, float strokeWidth, Colour colour,
                         float opacity, float glowRadius, float glowStrength)
{
    // Height and slope per column, so that the curve is evaluated once per column.
    std::vector<float> heights (static_cast<std::size_t> (width)), stretch (heights.size());
    // Starts with top and bottom swapped, so that the columns narrow the box to the curve's own
    // range.
    float top = static_cast<float> (height), bottom = 0.0f;

    for (int x = 0; x < width; ++x)
    {
        const auto px = static_cast<float> (x) + 0.5f;
        const auto slope = f (px + 0.5f) - f (px - 0.5f);
        heights[static_cast<std::size_t> (x)] = f (px);
        // Turns a vertical gap into a distance at right angles to the curve: at slope 1, a gap of
        // 10 counts as 7.07. Without it, steep stretches would look too thin.
        stretch[static_cast<std::size_t> (x)] = 1.0f / std::sqrt (1.0f + slope * slope);
        top = std::min (top, heights[static_cast<std::size_t> (x)]);
        bottom = std::max (bottom, heights[static_cast<std::size_t> (x)]);
    }

    forEachNear (
        0.0f, top, static_cast<float> (width), bottom,
        [&] (float x, float y) {
            // Distance to the curve, from its height and slope at x.
            const auto column = static_cast<std::size_t> (x);
            // x is a pixel centre, so 17.5 truncates to column 17, and the clipped box keeps the
            // index in range.
            return std::abs (y - heights[column]) * stretch[column];
        },
        strokeWidth, colour, opacity, glowRadius, glowStrength);
}

// Projects the point onto the line and clamps to the ends, which gives strokes round caps. For a
// segment from (0, 0) to (10, 0) and the point (13, 4), t is cut from 1.3 to 1 and the distance is
// 5.
static float distanceToSegment (float x, float y, const Segment& s) noexcept
{
    const auto vx = s.x1 - s.x0, vy = s.y1 - s.y0;
    const auto lengthSquared = vx * vx + vy * vy;
    // A segment of zero length would divide by zero; t = 0 makes it a dot instead.
    auto t = lengthSquared > 0.0f ? ((x - s.x0) * vx + (y - s.y0) * vy) / lengthSquared : 0.0f;
    t = std::clamp (t, 0.0f, 1.0f);
    const auto dx = x - (s.x0 + t * vx), dy = y - (s.y0 + t * vy);
    return std::sqrt (dx * dx + dy * dy);
}

void Canvas::strokeSegments (const std::vector<Segment>& segments, float strokeWidth, Colour colour,
                             float opacity, float glowRadius, float glowStrength)
{
    // The same formula as in forEachNear, so the field covers every pixel the stroke or its glow
    // can touch.
    const auto reach = strokeWidth * 0.5f + 1.0f + glowRadius * 2.7f;
    strokeField (DistanceField::measure (segments, reach, width, height), strokeWidth, colour, opacity, glowRadius, glowStrength);
}

DistanceField DistanceField::measure (const std::vector<Segment>& segments, float reach, int canvasWidth, int canvasHeight)
{
    DistanceField field;

    // An empty field has no size, so strokeField paints nothing from it.
    if (segments.empty())
        return field;

    float left = segments.front().x0, right = left, top = segments.front().y0, bottom = top;

    for (const auto& s : segments)
    {
        left = std::min ({ left, s.x0, s.x1 });
        right = std::max ({ right, s.x0, s.x1 });
        top = std::min ({ top, s.y0, s.y1 });
        bottom = std::max ({ bottom, s.y0, s.y1 });
    }

    field.left = std::max (0, static_cast<int> (std::floor (left - reach)));
    field.top = std::max (0, static_cast<int> (std::floor (top - reach)));
    // The 1 added turns the last index into a count: a shape from 10.2 to 20.4 with reach 5 takes
    // columns 5 to 26, which is 22. Beyond an edge of the canvas the size can be negative; the
    // loops then do not run.
    field.width = std::min (canvasWidth, static_cast<int> (std::ceil (right + reach)) + 1) - field.left;
    field.height = std::min (canvasHeight, static_cast<int> (std::ceil (bottom + reach)) + 1) - field.top;
    field.distances.resize (static_cast<std::size_t> (std::max (0, field.width * field.height)));

    for (int y = 0; y < field.height; ++y)
    {
        for (int x = 0; x < field.width; ++x)
        {
            const auto px = static_cast<float> (field.left + x) + 0.5f, py = static_cast<float> (field.top + y) + 0.5f;
            auto d = distanceToSegment (px, py, segments.front());

            // Keeping only the nearest distance is what stops crossings from being painted twice.
            // The work grows with pixels times segments, which makes reusing a field worthwhile.
            for (const auto& s : segments)
                d = std::min (d, distanceToSegment (px, py, s));

            field.distances[static_cast<std::size_t> (y * field.width + x)] = d;
        }
    }

    return field;
}

// The distances do not depend on stroke or glow, so one field can serve several styles, provided
// it was measured with a reach at least as large as each style needs.
void Canvas::strokeField (const DistanceField& field, float strokeWidth, Colour colour,
                          float opacity, float glowRadius, float glowStrength)
{
    const auto right = static_cast<float> (field.left + field.width), bottom = static_cast<float> (field.top + field.height);

    forEachNear (
        static_cast<float> (field.left), static_cast<float> (field.top), right, bottom,
        [&] (float x, float y) {
            const auto col = static_cast<int> (x) - field.left, row = static_cast<int> (y) - field.top;

            // forEachNear widens the box by its reach once more and so asks for pixels outside the
            // field; the huge distance makes it skip them.
            if (col < 0 || row < 0 || col >= field.width || row >= field.height)
                return std::numeric_limits<float>::max();

            return field.distances[static_cast<std::size_t> (row * field.width + col)];
        },
        strokeWidth, colour, opacity, glowRadius, glowStrength);
}

void Canvas::fillDisc (float cx, float cy, float radius, Colour colour, float opacity,
                       float glowRadius, float glowStrength)
{
    // A disc is a stroke of width 2r around its centre point.
    forEachNear (
        cx, cy, cx, cy,
        [&] (float x, float y) { return std::hypot (x - cx, y - cy); },
        radius * 2.0f, colour, opacity, glowRadius, glowStrength);
}

void Canvas::fillEllipse (float cx, float cy, float rx, float ry, const std::function<Colour (float, float)>& colourAt)
{
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const auto px = static_cast<float> (x) + 0.5f, py = static_cast<float> (y) + 0.5f;
            // Scales the ellipse to a unit circle, so its outline lies at rho = 1; both radii must
            // be non-zero.
            const auto nx = (px - cx) / rx, ny = (py - cy) / ry;
            const auto rho = std::sqrt (nx * nx + ny * ny);
            // Signed distance to the outline, measured along the smaller radius.
            const auto coverage = std::clamp ((1.0f - rho) * std::min (rx, ry) + 0.5f, 0.0f, 1.0f);

            // Pixels outside keep whatever they held, alpha included.
            if (coverage <= 0.0f)
                continue;

            const auto c = colourAt (px, py);
            auto* p = &pixels[static_cast<std::size_t> (y * width + x) * 4];
            // The colour is stored at full strength and the soft edge lives in alpha alone, so the
            // rim does not darken.
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = coverage;
        }
    }
}

std::vector<std::uint8_t> Canvas::toBytes (bool withAlpha) const
{
    const auto channels = withAlpha ? 4 : 3;
    std::vector<std::uint8_t> bytes (static_cast<std::size_t> (width * height * channels));

    // Reads four floats per pixel but writes three or four bytes. Clamping comes before the cast,
    // which is undefined for values out of range, and the added 0.5 rounds to nearest: 0.5 becomes
    // 128.
    for (std::size_t i = 0, n = static_cast<std::size_t> (width * height); i < n; ++i)
        for (int c = 0; c < channels; ++c)
            bytes[i * static_cast<std::size_t> (channels) + static_cast<std::size_t> (c)] = static_cast<std::uint8_t> (std::clamp (pixels[i * 4 + static_cast<std::size_t> (c)], 0.0f, 1.0f) * 255.0f + 0.5f);

    return bytes;
}

} // namespace velmora::artwork
