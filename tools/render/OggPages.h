#pragma once

#include <juce_core/juce_core.h>

namespace velmora::render
{

/** What the pages of an Ogg stream say, read by their headers without decoding them. */
struct OggPages
{
    bool endsEarly = false; ///< the last page runs past the end of the file, or no page closes the stream
    int damaged = 0; ///< pages whose checksum (CRC) does not match their bytes
    juce::int64 endGranule = -1; ///< the granule position of the last whole page that passes its check
    int opusPreSkip = -1; ///< an Opus stream's pre-skip, from its OpusHead header; -1 for other streams

    /** Walks the pages from the stream's position (which it restores), finding the next page's
        capture pattern again where a damaged page leads astray. */
    static OggPages of (juce::InputStream& stream);

    /** An Opus stream's length in samples as its last page gives it (its granule less the
        pre-skip), for a stream that ends whole; -1 where it does not. */
    juce::int64 opusLength() const noexcept;
};

} // namespace velmora::render
