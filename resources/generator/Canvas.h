#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace velmora::artwork
{

/** A colour with channels from 0 to 1 (values above 1 are clipped when the canvas is stored). */
struct Colour
{
    float r = 0.0f, g = 0.0f, b = 0.0f;

    Colour operator* (float k) const noexcept { return { r * k, g * k, b * k }; }
    Colour operator+ (Colour o) const noexcept { return { r + o.r, g + o.g, b + o.b }; }

    /** From 0xRRGGBB. */
    static Colour fromRgb (std::uint32_t rgb) noexcept;

    /** Linear mix: t = 0 gives a, t = 1 gives b. */
    static Colour mix (Colour a, Colour b, float t) noexcept;
};

/** One ring of a set around a common centre; its radius may wave around the circle:
    radius + wobble * sin (lobes * angle + wobblePhase), angle in radians. */
struct Ring
{
    float radius = 0.0f;
    float strokeWidth = 1.0f;
    Colour colour;
    float opacity = 1.0f;
    float glowRadius = 0.0f;
    float glowStrength = 0.0f;
    float wobble = 0.0f;
    float lobes = 0.0f;
    float wobblePhase = 0.0f;
};

/** The polar position of every pixel around a centre, measured once for all frames: the
    distance rho and, for rings that wave with a number of lobes, sin and cos of lobes * angle. */
struct PolarGrid
{
    float cx = 0.0f, cy = 0.0f;
    std::vector<float> rho, sinLobes, cosLobes; // row by row

    static PolarGrid measure (float cx, float cy, float lobes, int width, int height);
};

/** A line segment in pixel coordinates (pixel centres at +0.5). */
struct Segment
{
    float x0, y0, x1, y1;
};

/** Distances from the pixels of a box to a set of segments, up to a reach. */
struct DistanceField
{
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<float> distances; // row by row

    /** Measures the pixels within reach of the segments, clipped to (0, 0, canvasWidth, canvasHeight). */
    static DistanceField measure (const std::vector<Segment>& segments, float reach, int canvasWidth, int canvasHeight);
};

/**
    A floating-point RGBA picture with the few anti-aliased primitives the artwork needs.
    Every primitive works by distance: a stroke of width w covers a pixel by
    clamp (w / 2 + 0.5 - distance, 0, 1), and its glow adds colour * strength * exp (-(d / radius)^2).
*/
class Canvas
{
public:
    Canvas (int width, int height);

    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }

    /** Fills every pixel with the colour chosen for it (opaque). */
    void fill (const std::function<Colour (float x, float y)>& colourAt);

    /** Rings around the grid's centre, each drawn with a stroke and an added glow, in the order
        given. Their lobes must be those the grid was measured for. */
    void strokeRings (const PolarGrid& grid, const std::vector<Ring>& rings);

    /** The curve y = f (x) across the whole width, with a stroke and an added glow. */
    void strokeWave (const std::function<float (float x)>& f, float strokeWidth, Colour colour,
                     float opacity, float glowRadius, float glowStrength);

    /** Segments drawn as one stroke (overlaps do not add up), with an added glow. */
    void strokeSegments (const std::vector<Segment>& segments, float strokeWidth, Colour colour,
                         float opacity, float glowRadius, float glowStrength);

    /** The same from distances measured once (see measureDistances), for shapes that every frame
        draws in the same place. */
    void strokeField (const struct DistanceField& field, float strokeWidth, Colour colour,
                      float opacity, float glowRadius, float glowStrength);

    /** A filled disc with an added glow. */
    void fillDisc (float cx, float cy, float radius, Colour colour, float opacity,
                   float glowRadius, float glowStrength);

    /** A filled ellipse, with the given coverage per pixel in the alpha channel. */
    void fillEllipse (float cx, float cy, float rx, float ry, const std::function<Colour (float x, float y)>& colourAt);

    /** Channels as 8-bit values, RGB or RGBA, row by row. */
    std::vector<std::uint8_t> toBytes (bool withAlpha) const;

private:
    /** Draws a stroke and its glow on every pixel of the box around a shape, whose distance to a
        pixel centre distanceAt returns; the box is clipped to the canvas. */
    void forEachNear (float left, float top, float right, float bottom,
                      const std::function<float (float x, float y)>& distanceAt,
                      float strokeWidth, Colour colour, float opacity, float glowRadius, float glowStrength);

    void blend (int x, int y, Colour colour, float coverage, Colour glow) noexcept;

    int width, height;
    std::vector<float> pixels; // r, g, b, a per pixel
};

} // namespace velmora::artwork
