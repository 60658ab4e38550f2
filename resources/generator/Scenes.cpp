#include "Scenes.h"

#include "StrokeFont.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <tuple>

namespace velmora::artwork
{

namespace
{
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    constexpr float centreX = frameWidth * 0.5f;
    constexpr float centreY = 212.0f;

    /** Background: a vertical gradient with a round glow around the centre of the rings. */
    void paintBackground (Canvas& canvas, Colour top, Colour bottom, Colour glow, float glowRadius, float glowStrength)
    {
        canvas.fill ([=] (float x, float y) {
            const auto t = y / static_cast<float> (frameHeight);
            const auto d = std::hypot (x - centreX, y - centreY) / glowRadius;
            return Colour::mix (top, bottom, t) + glow * (glowStrength * std::exp (-d * d));
        });
    }

    /** A caption centred on the picture. Its distances are measured once per text and size,
        as every frame draws it in the same place. */
    void paintCaption (Canvas& canvas, const char* text, float top, float capHeight, float tracking,
                       float strokeWidth, Colour colour, float glowRadius, float glowStrength)
    {
        static std::map<std::tuple<std::string, float, float>, DistanceField> fields;
        auto& field = fields[{ text, top, capHeight }];

        if (field.distances.empty())
            field = DistanceField::measure (StrokeFont::layOut (text, centreX, top, capHeight, tracking),
                                            strokeWidth * 0.5f + 1.0f + glowRadius * 2.7f, frameWidth, frameHeight);

        canvas.strokeField (field, strokeWidth, colour, 1.0f, glowRadius, glowStrength);
    }
}

Canvas renderInactiveFrame (double phaseIn)
{
    const auto phase = static_cast<float> (phaseIn);
    const auto breath = std::sin (twoPi * phase); // one slow breath per loop
    Canvas canvas (frameWidth, frameHeight);

    paintBackground (canvas, Colour::fromRgb (0x0a1528), Colour::fromRgb (0x051c26),
                     Colour::fromRgb (0x1d5a86), 130.0f, 0.32f + 0.05f * breath);

    // Concentric rings that swell and settle a little, each a moment after the one inside it.
    std::vector<Ring> rings;

    for (int i = 0; i < 6; ++i)
    {
        const auto k = static_cast<float> (i);
        const auto radius = (58.0f + 21.0f * k) * (1.0f + 0.035f * std::sin (twoPi * phase - 0.6f * k));
        rings.push_back ({ radius, 1.4f, Colour::fromRgb (0x6cc9f0), 0.6f - 0.07f * k, 0.0f, 0.0f });
    }

    static const auto grid = PolarGrid::measure (centreX, centreY, 0.0f, frameWidth, frameHeight);
    canvas.strokeRings (grid, rings);

    // Twelve points on the outer ring turn by one twelfth of a turn per loop, so the loop is seamless.
    for (int i = 0; i < 12; ++i)
    {
        const auto a = twoPi * (static_cast<float> (i) + phase) / 12.0f;
        canvas.fillDisc (centreX + 136.0f * std::cos (a), centreY + 136.0f * std::sin (a), 1.6f,
                         Colour::fromRgb (0xbfe9ff), 0.8f, 4.0f, 0.18f);
    }

    // A calm tone: three low sine lines drifting by one wavelength per loop.
    for (int i = 0; i < 3; ++i)
    {
        const auto k = static_cast<float> (i);
        canvas.strokeWave ([=] (float x) {
            return 372.0f + 11.0f * k
                   + (4.0f - k) * std::sin (twoPi * (x / 150.0f - phase) + 1.3f * k);
        },
                           1.2f, Colour::fromRgb (0x3f93bd), 0.75f - 0.18f * k, 4.0f, 0.06f);
    }

    paintCaption (canvas, "VELMORA", 19.0f, 13.0f, 1.6f, 1.6f, Colour::fromRgb (0x9dbfd8), 0.0f, 0.0f);
    paintCaption (canvas, "440 Hz", centreY - 17.0f, 34.0f, 0.4f, 3.2f, Colour::fromRgb (0xd6f1ff), 9.0f, 0.16f + 0.04f * breath);
    paintCaption (canvas, "INACTIVE", 428.0f, 10.0f, 1.8f, 1.3f, Colour::fromRgb (0x6d93ae), 0.0f, 0.0f);
    return canvas;
}

Canvas renderActiveFrame (double phaseIn)
{
    const auto phase = static_cast<float> (phaseIn);
    const auto pulse = std::sin (twoPi * 2.0f * phase); // two heartbeats per loop
    Canvas canvas (frameWidth, frameHeight);

    paintBackground (canvas, Colour::fromRgb (0x2a0920), Colour::fromRgb (0x3a1106),
                     Colour::fromRgb (0xff6a2a), 120.0f, 0.27f + 0.07f * pulse);

    // Ripples born at the centre travel outwards and fade; seven of them, each covering the whole
    // way once per loop, so that the set of rings at phase 1 is the set at phase 0.
    constexpr int ripples = 7;
    constexpr float maxRadius = 236.0f;
    std::vector<Ring> rings;

    for (int i = 0; i < ripples; ++i)
    {
        const auto position = std::fmod ((static_cast<float> (i) + static_cast<float> (ripples) * phase) / ripples, 1.0f);
        const auto radius = 30.0f + position * maxRadius;
        const auto fade = std::pow (std::sin (std::numbers::pi_v<float> * position), 1.4f);
        const auto colour = Colour::mix (Colour::fromRgb (0xffd27a), Colour::fromRgb (0xff4f7b), position);
        const auto wobble = 2.5f + 3.5f * position;
        rings.push_back ({ radius, 2.0f, colour, 0.85f * fade, 3.0f, 0.22f * fade, wobble, 6.0f, twoPi * 3.0f * phase });
    }

    static const auto grid = PolarGrid::measure (centreX, centreY, 6.0f, frameWidth, frameHeight);
    canvas.strokeRings (grid, rings);

    // Sparks orbiting the tone, one turn per loop.
    for (int i = 0; i < 10; ++i)
    {
        const auto k = static_cast<float> (i);
        const auto a = twoPi * (k / 10.0f + phase) * (i % 2 == 0 ? 1.0f : -1.0f);
        const auto r = 70.0f + 6.0f * std::sin (twoPi * (2.0f * phase + k * 0.1f));
        canvas.fillDisc (centreX + r * std::cos (a), centreY + r * std::sin (a), 1.8f,
                         Colour::fromRgb (0xfff0c8), 0.9f, 5.0f, 0.3f);
    }

    // Travelling waves, two wavelengths per loop, overlapping like strings in motion.
    const Colour waveColours[] = { Colour::fromRgb (0xffb347), Colour::fromRgb (0xff7a59), Colour::fromRgb (0xff4f8b) };

    for (int i = 0; i < 3; ++i)
    {
        const auto k = static_cast<float> (i);
        canvas.strokeWave ([=] (float x) {
            const auto envelope = 0.6f + 0.4f * std::sin (twoPi * (phase + k / 3.0f));
            return 380.0f + (11.0f - 2.0f * k) * envelope * std::sin (twoPi * (x / (110.0f - 18.0f * k) - 2.0f * phase) + 2.1f * k);
        },
                           1.6f, waveColours[i], 0.85f, 5.0f, 0.12f);
    }

    paintCaption (canvas, "VELMORA", 19.0f, 13.0f, 1.6f, 1.6f, Colour::fromRgb (0xffcfa6), 4.0f, 0.08f);
    paintCaption (canvas, "528 Hz", centreY - 17.0f, 34.0f, 0.4f, 3.4f, Colour::fromRgb (0xfff3dc), 10.0f, 0.32f + 0.08f * pulse);
    paintCaption (canvas, "ACTIVE", 428.0f, 10.0f, 1.8f, 1.3f, Colour::fromRgb (0xffb27a), 3.0f, 0.1f);
    return canvas;
}

Canvas renderLogo()
{
    Canvas canvas (logoWidth, logoHeight);
    const auto cx = logoWidth * 0.5f, cy = logoHeight * 0.5f;
    const auto rx = logoWidth * 0.5f - 1.0f, ry = logoHeight * 0.5f - 1.0f;

    // A violet-to-rose disc...
    canvas.fillEllipse (cx, cy, rx, ry, [=] (float x, float y) {
        const auto t = std::clamp ((x / logoWidth + y / logoHeight) * 0.5f, 0.0f, 1.0f);
        return Colour::mix (Colour::fromRgb (0x6874f6), Colour::fromRgb (0xff6186), t);
    });

    // ...with an open white ring, a centre dot and a satellite in its opening. Drawn in a square frame and
    // stretched to the ellipse, so that the emblem stays round at 30 by 30.
    const auto sx = rx / 100.0f, sy = ry / 100.0f;
    std::vector<Segment> ring;

    for (int i = 0; i < 48; ++i)
    {
        const auto a0 = twoPi * (0.14f + 0.72f * static_cast<float> (i) / 48.0f);
        const auto a1 = twoPi * (0.14f + 0.72f * static_cast<float> (i + 1) / 48.0f);
        ring.push_back ({ cx + 62.0f * sx * std::cos (a0), cy - 62.0f * sy * std::sin (a0),
                          cx + 62.0f * sx * std::cos (a1), cy - 62.0f * sy * std::sin (a1) });
    }

    const auto white = Colour::fromRgb (0xffffff);
    canvas.strokeSegments (ring, 20.0f, white, 1.0f, 0.0f, 0.0f);
    canvas.fillDisc (cx, cy, 16.0f, white, 1.0f, 0.0f, 0.0f);
    canvas.fillDisc (cx + 70.0f * sx, cy, 9.0f, white, 1.0f, 0.0f, 0.0f);
    return canvas;
}

} // namespace velmora::artwork
