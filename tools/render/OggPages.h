#pragma once

#include <juce_core/juce_core.h>

namespace velmora::render
{

/**
    Whether an Ogg stream stops before its end: its last page runs past the end of the file, or the
    last whole page does not close the stream (the end-of-stream flag every encoder sets on its last
    page). Walks the pages by their headers from the stream's position (which it restores), finding
    the next page's capture pattern again where a damaged page leads astray.
*/
bool oggStreamEndsEarly (juce::InputStream& stream);

} // namespace velmora::render
