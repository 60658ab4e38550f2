#pragma once

#include "RenderOptions.h"

namespace velmora::render
{

/**
    Renders a whole library: plans the run (see planLibrary), then renders the files, several at
    once, each in a process of this program of its own (one plug-in instance per worker, and a
    file that brings its worker down takes nothing else with it). Reports every file as it is
    done on standard output, with the count and the time left, and a progress line on standard
    error when that is a terminal.

    A worker's warnings (an input cut short or damaged, rendered as far as it holds audio) are
    shown under its file, which counts as retuned with warnings in the summary.

    Returns the exit status: 0 when every audio file was rendered (with warnings or without) or
    already there, 1 when something failed, 2 when the run could not start.
*/
int runLibrary (const RenderOptions& options, const juce::File& program);

} // namespace velmora::render
