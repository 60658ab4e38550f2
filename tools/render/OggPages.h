#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace velmora::render
{

/** What the pages of an Ogg stream say, read by their headers without decoding them. */
struct OggPages
{
    bool endsEarly = false; ///< the last page runs past the end of the file, or no page closes the stream
    int damaged = 0; ///< pages whose checksum (CRC) does not match their bytes
    juce::int64 endGranule = -1; ///< the granule position of the last whole page that passes its check
    int opusPreSkip = -1; ///< an Opus stream's pre-skip, from its OpusHead header; -1 for other streams

    /** Opus: for every whole audio page, by its position in the file, the sample (after the
        pre-skip) at which the first packet that starts on it begins: its granule position less
        the pre-skip and the durations of the packets that start and end on it. */
    std::map<juce::int64, juce::int64> opusPageStarts;

    /** Walks the pages from the stream's position (which it restores), finding the next page's
        capture pattern again where a damaged page leads astray. */
    static OggPages of (juce::InputStream& stream);

    /** An Opus stream's length in samples as its last page gives it (its granule less the
        pre-skip), for a stream that ends whole; -1 where it does not. */
    juce::int64 opusLength() const noexcept;
};

} // namespace velmora::render
