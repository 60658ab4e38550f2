#include "Mp3Reader.h"

#include "Mp3AudioFormat.h"

#include <mpg123.h>

#include <cstring>

namespace velmora::render
{

namespace
{
    /** libmpg123 wants its global set-up once per process before the first handle. */
    bool initialiseLibrary()
    {
        static const bool ok = mpg123_init() == MPG123_OK;
        return ok;
    }
}

Mp3Reader::Mp3Reader (juce::InputStream* source) : ScanningAudioFormatReader (source, "MP3 file")
{
    usesFloatingPointData = true;
    bitsPerSample = 32;

    if (! open())
        close();
}

Mp3Reader::~Mp3Reader()
{
    close();
}

ssize_t Mp3Reader::readCallback (void* self, void* buffer, size_t bytes)
{
    auto* stream = static_cast<Mp3Reader*> (self)->input;
    return (ssize_t) stream->read (buffer, (int) std::min<size_t> (bytes, 1 << 20));
}

off_t Mp3Reader::seekCallback (void* self, off_t offset, int whence)
{
    auto* stream = static_cast<Mp3Reader*> (self)->input;
    const auto base = whence == SEEK_CUR   ? stream->getPosition()
                      : whence == SEEK_END ? stream->getTotalLength()
                                           : (juce::int64) 0;

    if (base < 0 || ! stream->setPosition (base + offset))
        return -1;

    return (off_t) stream->getPosition();
}

bool Mp3Reader::open()
{
    if (input == nullptr || ! initialiseLibrary())
        return false;

    int error = MPG123_OK;
    handle = mpg123_new (nullptr, &error);

    if (handle == nullptr)
        return false;

    // Float samples at the file's own rate and channel count; gapless; no messages on the console.
    mpg123_param (handle, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
    mpg123_format_none (handle);

    for (auto rate : Mp3AudioFormat().getPossibleSampleRates())
        mpg123_format (handle, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

    if (mpg123_replace_reader_handle (handle, readCallback, seekCallback, nullptr) != MPG123_OK
        || mpg123_open_handle (handle, this) != MPG123_OK)
        return false;

    long rate = 0;
    int channels = 0, encoding = 0;

    if (mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK || channels < 1 || channels > 2)
        return false;

    // The format is fixed from here on: a stream that changes it midway is read as it began.
    mpg123_format_none (handle);
    mpg123_format (handle, rate, channels, MPG123_ENC_FLOAT_32);

    sampleRate = (double) rate;
    numChannels = (unsigned int) channels;

    // The length the LAME/Info header announces, where there is one (its encoder's delay says so;
    // without one, libmpg123's length is a guess from the file's size).
    long encoderDelay = -1;
    double unused = 0.0;

    if (mpg123_getstate (handle, MPG123_ENC_DELAY, &encoderDelay, &unused) == MPG123_OK && encoderDelay >= 0)
        report.announcedLength = (juce::int64) mpg123_length (handle);

    // The bit rate, for writing a file of the same quality: a constant one as the frames say,
    // else (below) the average over the stream (tags included, so a little high).
    mpg123_frameinfo info {};
    auto kbps = mpg123_info (handle, &info) == MPG123_OK && info.vbr == MPG123_CBR ? (double) info.bitrate : 0.0;

    // The whole stream decoded once: its exact length, as a gapless decoder gives it, and whether
    // it fails on the way. (libmpg123's own scan of the frames would give the length without
    // decoding, but on a stream cut short it drops the encoder's delay and padding altogether,
    // which puts the audio late by them.) A stream with no frame that decodes is refused here
    // rather than half-way through a render.
    lengthInSamples = countDecodedSamples();
    report.length = lengthInSamples;

    if (lengthInSamples <= 0)
        return false;

    const auto bytes = input->getTotalLength();
    const auto seconds = (double) lengthInSamples / sampleRate;

    if (kbps <= 0.0 && bytes > 0 && seconds > 0.0)
        kbps = (double) bytes * 8.0 / seconds / 1000.0;

    if (kbps > 0.0)
        metadataValues.set (Mp3AudioFormat::bitRateMetadataKey, juce::String (juce::roundToInt (kbps)));

    return mpg123_seek (handle, 0, SEEK_SET) == 0;
}

juce::int64 Mp3Reader::countDecodedSamples()
{
    const auto channels = (size_t) numChannels;
    interleaved.resize (4096 * channels);
    juce::int64 decoded = 0;

    for (;;)
    {
        size_t bytes = 0;
        const auto result = mpg123_read (handle, interleaved.data(), interleaved.size() * sizeof (float), &bytes);
        decoded += (juce::int64) (bytes / sizeof (float) / channels);

        if (result == MPG123_DONE || (bytes == 0 && result == MPG123_OK))
            break;

        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
        {
            report.errors.push_back ({ decoded, juce::String (mpg123_strerror (handle)) + ", where the audio ends" });
            break;
        }
    }

    return decoded;
}

void Mp3Reader::close()
{
    if (handle != nullptr)
    {
        mpg123_close (handle);
        mpg123_delete (handle);
        handle = nullptr;
    }
}

bool Mp3Reader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                             juce::int64 startSampleInFile, int numSamples)
{
    if (handle == nullptr || failed)
        return false;

    if (startSampleInFile != position)
    {
        if (mpg123_seek (handle, (off_t) startSampleInFile, SEEK_SET) < 0)
            return false;

        position = startSampleInFile;
    }

    const auto channels = (int) numChannels;
    auto done = 0;

    while (done < numSamples)
    {
        const auto want = std::min (numSamples - done, 4096);
        interleaved.resize ((size_t) (want * channels));
        size_t bytes = 0;
        const auto result = mpg123_read (handle, interleaved.data(), interleaved.size() * sizeof (float), &bytes);
        const auto got = (int) (bytes / sizeof (float) / (size_t) channels);

        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
            {
                auto* dest = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer + done;

                for (int i = 0; i < got; ++i)
                    dest[i] = interleaved[(size_t) (i * channels + std::min (c, channels - 1))];
            }

        done += got;
        position += got;

        if (result == MPG123_DONE || (got == 0 && result == MPG123_OK))
            break;

        if (result != MPG123_OK && result != MPG123_NEW_FORMAT && done < numSamples)
        {
            failed = true; // a frame that cannot be decoded: the file is damaged
            return false;
        }
    }

    // Past the end: silence, as every reader gives.
    for (int c = 0; c < numDestChannels; ++c)
        if (destChannels[c] != nullptr)
            std::memset (reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer + done, 0,
                         sizeof (float) * (size_t) (numSamples - done));

    return true;
}

} // namespace velmora::render
