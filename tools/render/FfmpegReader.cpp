/*
 * Decodes a container's audio twice from the same input: the constructor runs one full pass to
 * measure the length and list what was lost, then reopens the decoder for the reads that follow.
 * Both passes begin in restart(), which gives the decoder the same Ogg page facts each time so
 * that their positions agree. readSamples() copies from the piece decoded last, moving forward
 * piece by piece and starting over for an earlier position.
 */
#include "FfmpegReader.h"

#include <cstring>

namespace velmora::render
{

FfmpegReader::FfmpegReader (juce::InputStream* source, const juce::String& formatName, const char* d,
                            const FfmpegDecoder::Acceptor& a)
    : ScanningAudioFormatReader (source, formatName),
      demuxer (d),
      accept (a)
{
    usesFloatingPointData = true;
    bitsPerSample = 32;

    if (input == nullptr)
        return;

    streamStart = input->getPosition();

    // This comes before restart(), which hands the findings to the decoder and seeks back to
    // streamStart, wherever this leaves the input.
    if (juce::String (demuxer) == "ogg")
        pages = OggPages::of (*input);

    if (! restart())
        return;

    const auto& info = decoder->info();
    sampleRate = info.sampleRate;
    numChannels = (unsigned int) info.numChannels;
    bitsPerSample = info.bitsPerSample > 0 ? (unsigned int) info.bitsPerSample : 32;
    metadataValues.set (codecMetadataKey, info.codec);
    metadataValues.set (losslessMetadataKey, info.lossless ? "1" : "0");

    if (numChannels < 1)
        return;

    scan();

    // A stream with nothing that decodes is refused here rather than half-way through a render,
    // unless its container announces audio that is not there (a file cut before its first sample).
    valid = lengthInSamples > 0 || report.isCutShort();
    // scan() has run the decoder to its end, so reads need a fresh one.
    restart();
}

FfmpegReader::~FfmpegReader() = default;

bool FfmpegReader::restart()
{
    // The old decoder reads from the same input, so it goes before the input is moved, and its
    // last piece no longer counts.
    decoder.reset();
    havePiece = false;

    if (! input->setPosition (streamStart))
        return false;

    decoder = FfmpegDecoder::open (*input, demuxer, accept);

    if (decoder != nullptr && pages.damaged > 0)
        decoder->placePages (pages.opusPageStarts, pages.opusPreSkip);

    // This has to precede the first next(), which would otherwise take the first frame's timestamp
    // as sample 0.
    if (decoder != nullptr && pages.damaged > 0)
        decoder->expectDamage (pages.opusLength(), pages.damaged == 1 ? juce::String ("a page that fails its checksum (CRC)")
                                                                      : juce::String (pages.damaged) + " pages that fail their checksums (CRC)");

    return decoder != nullptr;
}

void FfmpegReader::noteLost (const FfmpegDecoder::Piece& lost)
{
    // Stretches lost one after the other are one place.
    if (! report.errors.empty())
        if (auto& last = report.errors.back(); last.sample + last.silenced == lost.start && last.silenced > 0)
        {
            // The decoder reports a gap in pieces of at most 1048576 samples: one of 1500000 from
            // sample 0 comes as 1048576 and then 451424, and the second, starting where the first
            // ends, makes one entry of 1500000. Errors that silenced nothing are never extended.
            last.silenced += lost.length;
            return;
        }

    report.errors.push_back ({ lost.start, lost.lost, lost.length });
}

void FfmpegReader::scan()
{
    FfmpegDecoder::Piece p;

    while (decoder->next (p))
    {
        for (const auto& [at, what] : decoder->takeQuietErrors())
            report.errors.push_back ({ at, what, 0 });

        if (p.channels.empty())
            noteLost (p);

        lengthInSamples = p.start + p.length;
    }

    // The call of next() that returns false can still queue a last error.
    for (const auto& [at, what] : decoder->takeQuietErrors())
        report.errors.push_back ({ at, what, 0 });

    const auto& info = decoder->info();
    report.length = lengthInSamples;
    report.announcedLength = info.announcedLength;

    // Ogg announces no length: a stream whose last page is missing or incomplete was cut.
    report.endsMidStream = decoder->endsMidStream() || pages.endsEarly;

    const auto seconds = (double) lengthInSamples / sampleRate;

    // The packets' average; ASF pads its packets, and states the stream's rate in its header instead.
    const auto kbps = info.demuxer == "asf" && info.nominalKbps > 0.0 ? info.nominalKbps
                      : seconds > 0.0                                 ? (double) decoder->packetBytes() * 8.0 / seconds / 1000.0
                                                                      : 0.0;

    if (kbps > 0.0 && ! info.lossless)
        metadataValues.set ("bitrate", juce::String (juce::roundToInt (kbps)));
}

bool FfmpegReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                juce::int64 startSampleInFile, int numSamples)
{
    if (decoder == nullptr)
        return false;

    // Reading again from an earlier place: from the start.
    if (havePiece && startSampleInFile < piece.start && ! restart())
        return false;

    const auto channels = (int) numChannels;
    auto done = 0;

    while (done < numSamples)
    {
        const auto want = startSampleInFile + done;

        if (want >= lengthInSamples)
            break;

        if (! havePiece || want >= piece.start + piece.length)
        {
            havePiece = decoder->next (piece);

            if (! havePiece)
                break;

            // The new piece may end before the wanted sample, so it is tested again; this is how a
            // jump forward decodes and drops what lies between.
            continue;
        }

        // For a piece of 1024 samples from 1000, a read of 1000 samples from 1500 takes 524 at
        // offset 500 and the rest from later pieces.
        const auto from = (int) (want - piece.start);
        const auto n = std::min (numSamples - done, piece.length - from);

        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
            {
                auto* dest = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer + done;

                // A lost stretch has no channel data. Otherwise destinations beyond the stream's
                // channels repeat its last one, so mono fills both sides of a stereo buffer.
                if (piece.channels.empty())
                    std::memset (dest, 0, sizeof (float) * (size_t) n);
                else
                    std::memcpy (dest, piece.channels[(size_t) std::min (c, channels - 1)].data() + from, sizeof (float) * (size_t) n);
            }

        done += n;
    }

    // Past the end: silence, as every reader gives.
    for (int c = 0; c < numDestChannels; ++c)
        if (destChannels[c] != nullptr)
            std::memset (reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer + done, 0,
                         sizeof (float) * (size_t) (numSamples - done));

    return true;
}

} // namespace velmora::render
