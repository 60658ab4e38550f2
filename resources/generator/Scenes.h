#pragma once

#include "Canvas.h"

namespace velmora::artwork
{

constexpr int frameWidth = 300;
constexpr int frameHeight = 465;
constexpr int logoWidth = 207;
constexpr int logoHeight = 228;

/** The effect at rest: cool colours, slowly breathing rings, "440 Hz". phase in [0, 1): a loop
    of N frames shows frame n at phase n / N, and phase 1 looks exactly like phase 0. */
Canvas renderInactiveFrame (double phase);

/** The effect at work: warm colours, rings rippling outwards, travelling waves, "528 Hz".
    Loops over phase like the inactive picture. */
Canvas renderActiveFrame (double phase);

/** The maker's emblem on a transparent background, an ellipse filling the canvas, so that it
    looks round when shown squeezed into a square. */
Canvas renderLogo();

} // namespace velmora::artwork
