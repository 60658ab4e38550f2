// Velmora's engine against the pitch shifters users would otherwise pick, on the same material in
// one run: Rubber Band's faster (R2) and finer (R3) engines in real-time mode, and SoundTouch, all
// set to raise pitch by the factor 1.0090779 without changing duration.
//
// The material is generated here, so that its exactly retuned version is known: 30 s of stereo
// 48 kHz music (notes and chords of harmonics with envelopes), 20 s of drums over a bass line, a
// set of steady sines and harmonic tones. Every processor is fed host-sized blocks of 512
// samples. Printed for each processor:
//   - CPU time per second of audio on the music (median over repetitions) and its ratio to ours,
//     and the thread CPU time of the most expensive block, overall and after the first second (the
//     first blocks carry start-up work), and its wall time, each the median over repetitions;
//   - the pitch error in cents on each sine, measured by complex demodulation of the output;
//   - the log-spectral distance between the latency-aligned output and the retuned music, over
//     the STFT frames whose reference level is within 40 dB of the loudest frame;
//   - on each sine, the energy further than 3 bins from the tone (a Slepian-tapered Welch
//     estimate), relative to the tone;
//   - on harmonic tones of 10 partials (amplitude 1 / h, seeded random phases), the worst and the
//     mean pitch error over the partials and the worst level error, each partial measured on its
//     own in 0.4 s blocks;
//   - on low notes with uneven partial levels (two fixed ones and a seeded sweep of levels drawn
//     between 0 and -40 dB), the worst pitch and level errors over every partial;
//   - on pairs of tones 30 Hz apart (one peak for a 50 ms window), the worst pitch error of the
//     two tones and the error of their difference (the beat) in hertz, which is 0.27 Hz too slow
//     where the pair moves together by one shift in hertz;
//   - on the drums, the log-spectral distance to the retuned drums and the energy arriving in the
//     10 ms before each hit relative to the 10 ms after it (pre-echo).
//
//   velmora_peer_bench [--benchmark_repetitions=3] [--benchmark_enable_random_interleaving=true] [--peers=Velmora]

#include "engine/PitchShiftEngine.h"
#include "reference/ReferenceFft.h"
#include "reference/ToneFrequency.h"
#include "support/SpuriousEnergy.h"

#include <benchmark/benchmark.h>

#if VELMORA_BENCH_WITH_RUBBERBAND
 #include <rubberband/RubberBandStretcher.h>
#endif

#if VELMORA_BENCH_WITH_SOUNDTOUCH
 #include <SoundTouch.h>
#endif

#if defined(__SSE__) || defined(_M_X64)
 #include <pmmintrin.h>
 #include <xmmintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr float retuneFactor = 1.0090779f;
constexpr int hostBlockSamples = 512;
constexpr double musicSeconds = 30.0;
constexpr double sineSeconds = 4.0;
constexpr double pi = std::numbers::pi;

const std::vector<double> sineFrequenciesHz { 55.0, 110.0, 220.0, 440.0, 1000.0, 2500.0, 6000.0, 12000.0 };
const std::vector<double> harmonicFundamentalsHz { 41.2, 55.0, 82.4, 110.0, 146.8, 220.0 };
constexpr int harmonicPartials = 10;

/** Low notes as acoustic instruments play them: partial levels in dB, a quiet fundamental under
    a loud second partial, quiet odd partials (a cello's and an upright bass's shape). */
struct UnevenTone
{
    double fundamental;
    std::vector<double> levelsDb;
};
const std::vector<UnevenTone> unevenTones { { 65.4, { 42, 62, 67, 50, 50, 57, 40, 43, 39, 30, 42, 40 } },
                                            { 110.0, { 45, 65, 50, 60, 40, 55, 38, 45 } } };

/** The random-level sweep: this many tones, fundamentals drawn from 40 to 400 Hz, 12 partials each
    (those below 15 kHz) at levels drawn between 0 and -40 dB. */
constexpr int randomLevelTones = 12;
const std::vector<std::pair<double, double>> closePairsHz { { 110.0, 140.0 }, { 300.0, 330.0 }, { 1000.0, 1030.0 }, { 3000.0, 3030.0 } };
constexpr double harmonicSeconds = 6.0;
constexpr double drumSeconds = 20.0;

struct StereoAudio
{
    std::vector<float> left, right;

    std::size_t size() const { return left.size(); }
    void reserve (std::size_t n)
    {
        left.reserve (n);
        right.reserve (n);
    }
};

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

double processCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

//==============================================================================
// Material

struct Note
{
    double start, length, frequency, gainLeft, gainRight, brightness, attack;
};

/** A seeded sequence of chords, a bass line and a melody in A = 440 Hz tuning. */
std::vector<Note> composeNotes()
{
    std::mt19937 random (2024);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const auto midiHz = [] (int m) { return 440.0 * std::pow (2.0, (m - 69) / 12.0); };
    const int scale[] = { 0, 2, 4, 5, 7, 9, 11 };
    std::vector<Note> notes;

    const auto add = [&] (double start, double length, int midi, double level, double brightness) {
        const auto pan = unit (random);
        notes.push_back ({ start, length, midiHz (midi), level * std::sqrt (1.0 - pan), level * std::sqrt (pan),
                           brightness, 0.003 + 0.02 * unit (random) });
    };

    for (double bar = 0.0; bar < musicSeconds - 1.0; bar += 2.0)
    {
        const int root = 48 + scale[(int) (unit (random) * 7)];
        for (int k : { 0, 4, 7, 12 })
            add (bar, 1.9, root + k, 0.12, 1.4);

        add (bar, 0.9, root - 12, 0.25, 1.0);
        add (bar + 1.0, 0.9, root - 5, 0.25, 1.0);

        for (double t = 0.0; t < 2.0; t += 0.25)
            if (unit (random) < 0.8)
                add (bar + t, 0.2 + 0.3 * unit (random), 72 + scale[(int) (unit (random) * 7)], 0.15, 1.8);
    }

    return notes;
}

/** The music with every frequency multiplied by factor and the envelopes unchanged. */
StereoAudio renderMusic (const std::vector<Note>& notes, double factor)
{
    const auto total = (std::size_t) (musicSeconds * sampleRate);
    std::vector<double> left (total), right (total);

    for (const auto& note : notes)
    {
        const auto first = (std::size_t) (note.start * sampleRate);
        const auto release = 0.08;
        const auto count = std::min ((std::size_t) ((note.length + release) * sampleRate), total - first);
        const auto frequency = note.frequency * factor;

        // Up to 24 harmonics below 20 kHz, each a rotating phasor so that no sine is evaluated
        // per sample; the envelope is shared by all harmonics of the note.
        std::vector<std::complex<double>> phasors, steps;
        std::vector<double> amplitudes;
        for (int h = 1; h <= 24 && h * frequency < 20000.0; ++h)
        {
            phasors.push_back (std::polar (1.0, 0.7 * h));
            steps.push_back (std::polar (1.0, 2.0 * pi * h * frequency / sampleRate));
            amplitudes.push_back (std::pow ((double) h, -note.brightness));
        }

        for (std::size_t i = 0; i < count; ++i)
        {
            const auto t = (double) i / sampleRate;
            auto envelope = t < note.attack ? 0.5 - 0.5 * std::cos (pi * t / note.attack)
                                            : 0.6 + 0.4 * std::exp (-(t - note.attack) / 0.2);
            if (t > note.length)
                envelope *= 0.5 + 0.5 * std::cos (pi * (t - note.length) / release);

            double v = 0.0;
            for (std::size_t h = 0; h < phasors.size(); ++h)
            {
                v += amplitudes[h] * phasors[h].imag();
                phasors[h] *= steps[h];
            }

            left[first + i] += note.gainLeft * envelope * v;
            right[first + i] += note.gainRight * envelope * v;
        }
    }

    StereoAudio audio;
    audio.left.assign (left.begin(), left.end());
    audio.right.assign (right.begin(), right.end());
    return audio;
}

StereoAudio renderSine (double frequency)
{
    StereoAudio audio;
    const auto total = (std::size_t) (sineSeconds * sampleRate);
    audio.left.resize (total);

    for (std::size_t i = 0; i < total; ++i)
        audio.left[i] = (float) (0.5 * std::sin (2.0 * pi * frequency * (double) i / sampleRate));

    audio.right = audio.left;
    return audio;
}

/** Two sines, 0.3 and 0.25 in amplitude, every frequency multiplied by factor. */
StereoAudio renderPair (std::pair<double, double> frequencies, double factor)
{
    StereoAudio audio;
    audio.left.resize ((std::size_t) (sineSeconds * sampleRate));

    for (std::size_t i = 0; i < audio.size(); ++i)
    {
        const auto t = (double) i / sampleRate;
        audio.left[i] = (float) (0.3 * std::sin (2.0 * pi * frequencies.first * factor * t)
                                 + 0.25 * std::sin (2.0 * pi * frequencies.second * factor * t + 1.0));
    }

    audio.right = audio.left;
    return audio;
}

/** The amplitudes of harmonicPartials partials falling as 0.3 / h. */
std::vector<double> fallingAmplitudes()
{
    std::vector<double> amplitudes;

    for (int h = 1; h <= harmonicPartials; ++h)
        amplitudes.push_back (0.3 / h);

    return amplitudes;
}

/** A harmonic tone with the given partial amplitudes and seeded random phases, every frequency
    multiplied by factor. */
StereoAudio renderHarmonic (double fundamental, const std::vector<double>& amplitudes, double factor)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<double> phase (0.0, 2.0 * pi);
    std::vector<std::complex<double>> phasors, steps;

    for (std::size_t h = 1; h <= amplitudes.size(); ++h)
    {
        phasors.push_back (std::polar (amplitudes[h - 1], phase (random)));
        steps.push_back (std::polar (1.0, 2.0 * pi * (double) h * fundamental * factor / sampleRate));
    }

    StereoAudio audio;
    audio.left.resize ((std::size_t) (harmonicSeconds * sampleRate));

    for (auto& x : audio.left)
    {
        double v = 0.0;
        for (std::size_t h = 0; h < phasors.size(); ++h)
        {
            v += phasors[h].imag();
            phasors[h] *= steps[h];
        }
        x = (float) v;
    }

    audio.right = audio.left;
    return audio;
}

/** A drum pattern over a bass line: kicks (a falling sine), snares (a tone and a noise band) and
    hi-hats (a high noise band), each a sum of steady partials under a fast envelope, so that the
    exactly retuned drums (every partial's frequency times factor, envelopes unchanged) are known.
    The onset times of the kicks and snares are returned in hitStarts. */
StereoAudio renderDrums (double factor, std::vector<double>* hitStarts = nullptr)
{
    const auto total = (std::size_t) (drumSeconds * sampleRate);
    std::vector<double> left (total), right (total);
    std::mt19937 random (99);
    std::uniform_real_distribution<double> unit (0.0, 1.0);

    struct Part
    {
        double frequency, amplitude, phase;
    };
    const auto noiseBand = [&] (double low, double high, int count, double level) {
        std::vector<Part> parts;
        for (int k = 0; k < count; ++k)
            parts.push_back ({ low * std::pow (high / low, unit (random)), level / std::sqrt ((double) count), 2.0 * pi * unit (random) });
        return parts;
    };

    const auto hit = [&] (double start, const std::vector<Part>& parts, double decaySeconds, double pan, double sweep, bool loud) {
        if (hitStarts != nullptr && loud)
            hitStarts->push_back (start);

        const auto first = (std::size_t) (start * sampleRate);
        const auto count = std::min ((std::size_t) (6.0 * decaySeconds * sampleRate), total - first);

        for (const auto& part : parts)
        {
            // A falling pitch for the kick: the phase integrates frequency x (1 + sweep e^{-t/0.03}).
            double phase = part.phase;
            for (std::size_t i = 0; i < count; ++i)
            {
                const auto t = (double) i / sampleRate;
                const auto envelope = (1.0 - std::exp (-t / 0.0005)) * std::exp (-t / decaySeconds);
                const auto v = part.amplitude * envelope * std::sin (phase);
                left[first + i] += v * std::sqrt (1.0 - pan);
                right[first + i] += v * std::sqrt (pan);
                phase += 2.0 * pi * part.frequency * factor * (1.0 + sweep * std::exp (-t / 0.03)) / sampleRate;
            }
        }
    };

    const std::vector<Part> kick { { 48.0, 0.6, 0.0 } };
    const auto snareNoise = noiseBand (300.0, 8000.0, 48, 0.25);
    const auto hatNoise = noiseBand (5000.0, 16000.0, 48, 0.12);
    auto snare = snareNoise;
    snare.push_back ({ 190.0, 0.2, 0.0 });

    for (double beat = 0.25; beat + 0.5 < drumSeconds; beat += 0.5)
    {
        const auto bar = (int) (beat / 0.5) % 4;
        if (bar == 0 || bar == 2)
            hit (beat, kick, 0.15, 0.5, 1.5, true);
        else
            hit (beat, snare, 0.08, 0.45, 0.0, true);

        hit (beat + 0.25, hatNoise, 0.03, 0.65, 0.0, false);
    }

    // The bass line under it: steady harmonic notes, two per second.
    const double bassNotes[] = { 55.0, 65.41, 73.42, 49.0 };
    for (int n = 0; n < (int) (drumSeconds * 2.0) - 1; ++n)
    {
        const auto first = (std::size_t) (n * 0.5 * sampleRate);
        const auto frequency = bassNotes[(n / 2) % 4] * factor;
        for (std::size_t i = 0; i < (std::size_t) (0.5 * sampleRate) && first + i < total; ++i)
        {
            const auto t = (double) i / sampleRate;
            const auto envelope = std::min (1.0, t / 0.01) * std::min (1.0, (0.5 - t) / 0.01);
            double v = 0.0;
            for (int h = 1; h <= 6; ++h)
                v += 0.12 / h * std::sin (2.0 * pi * h * frequency * t + h);
            left[first + i] += envelope * v;
            right[first + i] += envelope * v;
        }
    }

    StereoAudio audio;
    audio.left.assign (left.begin(), left.end());
    audio.right.assign (right.begin(), right.end());
    return audio;
}

//==============================================================================
// Processors, behind one small interface: feed a block, collect what is ready.

class Shifter
{
public:
    virtual ~Shifter() = default;
    virtual void process (const float* const* input, int samples, StereoAudio& out) = 0;
};

class VelmoraShifter final : public Shifter
{
public:
    VelmoraShifter() : left (hostBlockSamples),
                       right (hostBlockSamples)
    {
        engine.configureDefault (2, sampleRate);
        engine.setTransposeFactor (retuneFactor);
    }

    void process (const float* const* input, int samples, StereoAudio& out) override
    {
        float* outputs[] { left.data(), right.data() };
        engine.process (input, samples, outputs, samples);
        out.left.insert (out.left.end(), left.begin(), left.begin() + samples);
        out.right.insert (out.right.end(), right.begin(), right.begin() + samples);
    }

private:
    velmora::PitchShiftEngine engine;
    std::vector<float> left, right;
};

#if VELMORA_BENCH_WITH_RUBBERBAND
class RubberBandShifter final : public Shifter
{
public:
    explicit RubberBandShifter (bool finer)
        : stretcher ((size_t) sampleRate, 2,
                     RubberBand::RubberBandStretcher::OptionProcessRealTime
                         | (finer ? RubberBand::RubberBandStretcher::OptionEngineFiner
                                  : RubberBand::RubberBandStretcher::OptionEngineFaster),
                     1.0, (double) retuneFactor),
          left (chunk),
          right (chunk)
    {
        stretcher.setMaxProcessSize (hostBlockSamples);
    }

    void process (const float* const* input, int samples, StereoAudio& out) override
    {
        stretcher.process (input, (size_t) samples, false);

        for (int available = stretcher.available(); available > 0; available = stretcher.available())
        {
            float* outputs[] { left.data(), right.data() };
            const auto got = stretcher.retrieve (outputs, std::min ((size_t) available, chunk));
            out.left.insert (out.left.end(), left.begin(), left.begin() + (long) got);
            out.right.insert (out.right.end(), right.begin(), right.begin() + (long) got);
        }
    }

private:
    static constexpr size_t chunk = 8192;
    RubberBand::RubberBandStretcher stretcher;
    std::vector<float> left, right;
};
#endif

#if VELMORA_BENCH_WITH_SOUNDTOUCH
class SoundTouchShifter final : public Shifter
{
public:
    SoundTouchShifter() : interleaved (2 * hostBlockSamples),
                          received (2 * chunk)
    {
        touch.setSampleRate ((unsigned) sampleRate);
        touch.setChannels (2);
        touch.setPitchSemiTones (12.0 * std::log2 ((double) retuneFactor));
    }

    void process (const float* const* input, int samples, StereoAudio& out) override
    {
        for (int i = 0; i < samples; ++i)
        {
            interleaved[(size_t) (2 * i)] = input[0][i];
            interleaved[(size_t) (2 * i + 1)] = input[1][i];
        }

        touch.putSamples (interleaved.data(), (unsigned) samples);

        for (auto got = touch.receiveSamples (received.data(), chunk); got > 0; got = touch.receiveSamples (received.data(), chunk))
            for (unsigned i = 0; i < got; ++i)
            {
                out.left.push_back (received[2 * i]);
                out.right.push_back (received[2 * i + 1]);
            }
    }

private:
    static constexpr unsigned chunk = 4096;
    soundtouch::SoundTouch touch;
    std::vector<float> interleaved, received;
};
#endif

struct Peer
{
    std::string name;
    std::function<std::unique_ptr<Shifter>()> make;
};

/** The processors, limited to those whose name contains filter (all when it is empty). */
std::vector<Peer> peers (const std::string& filter)
{
    std::vector<Peer> list { { "Velmora", [] { return std::make_unique<VelmoraShifter>(); } } };
#if VELMORA_BENCH_WITH_RUBBERBAND
    list.push_back ({ "RubberBand-R2", [] { return std::make_unique<RubberBandShifter> (false); } });
    list.push_back ({ "RubberBand-R3", [] { return std::make_unique<RubberBandShifter> (true); } });
#endif
#if VELMORA_BENCH_WITH_SOUNDTOUCH
    list.push_back ({ "SoundTouch", [] { return std::make_unique<SoundTouchShifter>(); } });
#endif
    std::erase_if (list, [&] (const Peer& p) { return p.name.find (filter) == std::string::npos; });
    return list;
}

struct BlockCosts
{
    double maxCpuSeconds = 0.0, maxWallSeconds = 0.0;
    double maxSettledCpuSeconds = 0.0; // after the first second, once start-up work is done
};

/** Feeds the whole input in host blocks; optionally records the cost of the dearest block. */
StereoAudio run (Shifter& shifter, const StereoAudio& input, BlockCosts* costs = nullptr)
{
    StereoAudio out;
    out.reserve (input.size() + 65536);

    for (std::size_t pos = 0; pos + hostBlockSamples <= input.size(); pos += hostBlockSamples)
    {
        const float* block[] { input.left.data() + pos, input.right.data() + pos };

        if (costs == nullptr)
        {
            shifter.process (block, hostBlockSamples, out);
            continue;
        }

        const auto wall = std::chrono::steady_clock::now();
        const auto cpu = threadCpuSeconds();
        shifter.process (block, hostBlockSamples, out);
        const auto blockCpu = threadCpuSeconds() - cpu;
        costs->maxCpuSeconds = std::max (costs->maxCpuSeconds, blockCpu);
        if ((double) pos >= sampleRate)
            costs->maxSettledCpuSeconds = std::max (costs->maxSettledCpuSeconds, blockCpu);
        costs->maxWallSeconds = std::max (costs->maxWallSeconds,
                                          std::chrono::duration<double> (std::chrono::steady_clock::now() - wall).count());
    }

    return out;
}

//==============================================================================
// Measurements, independent of any processor's own spectra.

/** Frequency of the dominant component near expectedHz, by the tests' estimator. */
double measureFrequency (const std::vector<float>& x, std::size_t begin, std::size_t end, double expectedHz)
{
    return velmora::reference::measureToneFrequency (x, begin, end, expectedHz, sampleRate);
}

/** Log energies (both channels) of 256-sample frames on a grid of hop samples, floored 60 dB below
    the loudest frame so that silence before an output starts does not look like a huge onset. */
std::vector<double> energyEnvelope (const StereoAudio& a, std::size_t hop)
{
    constexpr std::size_t frame = 256;
    std::vector<double> square (a.size() + 1);
    for (std::size_t i = 0; i < a.size(); ++i)
        square[i + 1] = square[i] + (double) a.left[i] * a.left[i] + (double) a.right[i] * a.right[i];

    std::vector<double> envelope;
    for (std::size_t pos = 0; pos + frame <= a.size(); pos += hop)
        envelope.push_back (square[pos + frame] - square[pos]);

    const auto loudest = *std::max_element (envelope.begin(), envelope.end());
    for (auto& e : envelope)
        e = std::log (std::max (e, 1e-6 * loudest) + 1e-30);

    return envelope;
}

/** Rises of an envelope: where notes start. */
std::vector<double> onsets (const std::vector<double>& envelope)
{
    std::vector<double> o (envelope.size());
    for (std::size_t i = 1; i < envelope.size(); ++i)
        o[i] = std::max (0.0, envelope[i] - envelope[i - 1]);
    return o;
}

/** The lag (in grid steps, within [first, last]) at which the onsets of y best match those of r,
    ignoring the first second of the reference, where an output may still be starting up. */
std::size_t bestLag (const std::vector<double>& r, const std::vector<double>& y, std::size_t hop, std::size_t first, std::size_t last)
{
    const auto skip = (std::size_t) (sampleRate / (double) hop);
    std::size_t best = first;
    double bestScore = -1.0;

    for (auto lag = first; lag <= last; ++lag)
    {
        double score = 0.0;
        for (auto i = skip; i < r.size() && i + lag < y.size(); ++i)
            score += r[i] * y[i + lag];

        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }

    return best;
}

/** The delay of out against reference: coarse on a 64-sample grid up to 0.5 s, then refined on a
    4-sample grid. */
std::size_t findDelay (const StereoAudio& reference, const StereoAudio& out)
{
    const auto coarse = 64 * bestLag (onsets (energyEnvelope (reference, 64)), onsets (energyEnvelope (out, 64)), 64, 0, (std::size_t) (0.5 * sampleRate) / 64);
    const auto first = coarse >= 128 ? (coarse - 128) / 4 : 0;
    return 4 * bestLag (onsets (energyEnvelope (reference, 4)), onsets (energyEnvelope (out, 4)), 4, first, (coarse + 128) / 4);
}

/** Mean log-spectral distance in dB between out (delayed by delay) and reference, over frames of
    2048 samples (hop 512, Hann) whose reference energy is within 40 dB of the loudest frame. Each
    frame's spectra are floored 60 dB below the reference frame's strongest bin, up to 20 kHz. */
double logSpectralDistance (const StereoAudio& reference, const StereoAudio& out, std::size_t delay)
{
    constexpr std::size_t frame = 2048, hop = 512;
    const auto kMax = (std::size_t) (20000.0 / sampleRate * frame);
    std::vector<double> window (frame);
    for (std::size_t j = 0; j < frame; ++j)
        window[j] = 0.5 - 0.5 * std::cos (2.0 * pi * ((double) j + 0.5) / frame);

    struct Frame
    {
        double energy;
        double distance;
    };
    std::vector<Frame> frames;
    std::vector<std::complex<double>> a (frame), b (frame);

    for (std::size_t pos = 0; pos + frame <= reference.size() && pos + delay + frame <= out.size(); pos += hop)
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto& r = channel == 0 ? reference.left : reference.right;
            const auto& y = channel == 0 ? out.left : out.right;
            for (std::size_t j = 0; j < frame; ++j)
            {
                a[j] = window[j] * r[pos + j];
                b[j] = window[j] * y[pos + delay + j];
            }

            velmora::reference::referenceFft (a);
            velmora::reference::referenceFft (b);

            double energy = 0.0, peak = 0.0;
            for (std::size_t k = 1; k < kMax; ++k)
            {
                energy += std::norm (a[k]);
                peak = std::max (peak, std::norm (a[k]));
            }

            const auto floor = 1e-6 * peak + 1e-30;
            double sum = 0.0;
            for (std::size_t k = 1; k < kMax; ++k)
            {
                const auto d = 10.0 * std::log10 ((std::norm (b[k]) + floor) / (std::norm (a[k]) + floor));
                sum += d * d;
            }

            frames.push_back ({ energy, std::sqrt (sum / (double) (kMax - 1)) });
        }

    double loudest = 0.0;
    for (const auto& f : frames)
        loudest = std::max (loudest, f.energy);

    double total = 0.0;
    int counted = 0;
    for (const auto& f : frames)
        if (f.energy >= 1e-4 * loudest)
        {
            total += f.distance;
            ++counted;
        }

    return counted > 0 ? total / counted : 0.0;
}

/** Energy of both channels over [begin, end), clipped to the signal. */
double energyBetween (const StereoAudio& a, long begin, long end)
{
    double sum = 0.0;
    for (auto i = std::max (begin, 0L); i < std::min (end, (long) a.size()); ++i)
        sum += (double) a.left[(std::size_t) i] * a.left[(std::size_t) i] + (double) a.right[(std::size_t) i] * a.right[(std::size_t) i];
    return sum;
}

/** Pre-echo of out (delayed by delay) at the hits: the energy of the 10 ms before each hit against
    the 10 ms after it, in dB, the mean over the hits. */
double preEcho (const StereoAudio& out, std::size_t delay, const std::vector<double>& hitStarts)
{
    const auto ms = sampleRate / 1000.0;
    double sum = 0.0;
    int counted = 0;

    for (const auto start : hitStarts)
    {
        if (start < 1.0)
            continue;

        const auto there = (long) (start * sampleRate) + (long) delay;
        const auto before = energyBetween (out, there - (long) (10 * ms), there - (long) (0.5 * ms));
        const auto after = energyBetween (out, there, there + (long) (10 * ms));
        sum += 10.0 * std::log10 ((before + 1e-20) / (after + 1e-20));
        ++counted;
    }

    return sum / std::max (counted, 1);
}

//==============================================================================
// Timing through Google Benchmark, with the medians collected for the summary.

struct Timing
{
    double cpuPerAudioSecond = 0.0, maxBlockCpuMs = 0.0, maxSettledBlockCpuMs = 0.0, maxBlockWallMs = 0.0;
};

class Collector final : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, Timing> medians;

    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
        {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (! median && ! single)
                continue;

            auto& t = medians[run.run_name.function_name];
            t.cpuPerAudioSecond = run.counters.at ("cpu_s_per_audio_s");
            t.maxBlockCpuMs = run.counters.at ("max_block_cpu_ms");
            t.maxSettledBlockCpuMs = run.counters.at ("max_settled_block_cpu_ms");
            t.maxBlockWallMs = run.counters.at ("max_block_wall_ms");
        }

        ConsoleReporter::ReportRuns (runs);
    }
};

void timeOnMusic (benchmark::State& state, const Peer& peer, const StereoAudio& music)
{
    double cpu = 0.0;
    BlockCosts costs;

    for (auto _ : state)
    {
        auto shifter = peer.make();
        const auto before = processCpuSeconds();
        benchmark::DoNotOptimize (run (*shifter, music, &costs));
        cpu = processCpuSeconds() - before;
    }

    state.counters["cpu_s_per_audio_s"] = cpu / ((double) music.size() / sampleRate);
    state.counters["max_block_cpu_ms"] = 1e3 * costs.maxCpuSeconds;
    state.counters["max_settled_block_cpu_ms"] = 1e3 * costs.maxSettledCpuSeconds;
    state.counters["max_block_wall_ms"] = 1e3 * costs.maxWallSeconds;
}

} // namespace

int main (int argc, char** argv)
{
#if defined(__SSE__) || defined(_M_X64)
    // As in a host's audio callback: denormals flushed to zero.
    _MM_SET_FLUSH_ZERO_MODE (_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE (_MM_DENORMALS_ZERO_ON);
#endif

    // --peers=<text> limits both the timing and the quality runs to the processors whose name
    // contains the text (for profiling one of them); every other flag goes to Google Benchmark.
    std::string filter;
    std::vector<char*> args { argv[0] };
    std::string repetitions = "--benchmark_repetitions=3", interleave = "--benchmark_enable_random_interleaving=true";
    args.push_back (repetitions.data());
    args.push_back (interleave.data());
    for (int i = 1; i < argc; ++i)
    {
        if (std::string (argv[i]).rfind ("--peers=", 0) == 0)
            filter = std::string (argv[i]).substr (8);
        else
            args.push_back (argv[i]);
    }

    int count = (int) args.size();
    benchmark::Initialize (&count, args.data());

#if ! VELMORA_BENCH_WITH_RUBBERBAND
    std::printf ("Rubber Band (>= 3) was not found at build time: measured without it.\n");
#endif
#if ! VELMORA_BENCH_WITH_SOUNDTOUCH
    std::printf ("SoundTouch was not found at build time: measured without it.\n");
#endif

    const auto notes = composeNotes();
    const auto music = renderMusic (notes, 1.0);
    const auto retuned = renderMusic (notes, (double) retuneFactor);
    const auto list = peers (filter);

    for (const auto& peer : list)
        benchmark::RegisterBenchmark (peer.name.c_str(), [&] (benchmark::State& s) { timeOnMusic (s, peer, music); })
            ->Iterations (1)
            ->Unit (benchmark::kMillisecond)
            ->MeasureProcessCPUTime();

    Collector collector;
    benchmark::RunSpecifiedBenchmarks (&collector);
    benchmark::Shutdown();

    // Quality, once per processor.
    std::printf ("\n%-14s %12s %8s %13s %11s %11s %10s %8s %9s\n", "processor", "cpu s/audio s", "/ ours",
                 "max block ms", "after 1 s", "(wall ms)", "max |cents|", "LSD dB", "delay");
    std::map<std::string, std::vector<double>> centsByPeer;
    std::map<std::string, std::size_t> delayByPeer; // found on the music, where onsets are plenty and irregular
    const auto ours = collector.medians["Velmora"].cpuPerAudioSecond;

    for (const auto& peer : list)
    {
        auto shifter = peer.make();
        const auto out = run (*shifter, music);
        const auto delay = findDelay (retuned, out);
        const auto distance = logSpectralDistance (retuned, out, delay);
        delayByPeer[peer.name] = delay;

        double worst = 0.0;
        for (const auto frequency : sineFrequenciesHz)
        {
            auto sineShifter = peer.make();
            const auto y = run (*sineShifter, renderSine (frequency));
            const auto expected = frequency * (double) retuneFactor;
            const auto measured = measureFrequency (y.left, (std::size_t) (1.5 * sampleRate),
                                                    std::min (y.size(), (std::size_t) (3.8 * sampleRate)), expected);
            const auto cents = 1200.0 * std::log2 (measured / expected);
            centsByPeer[peer.name].push_back (cents);
            worst = std::max (worst, std::abs (cents));
        }

        const auto& t = collector.medians[peer.name];
        std::printf ("%-14s %12.4f %8.2f %13.3f %11.3f %11.3f %10.3f %8.2f %9zu\n", peer.name.c_str(), t.cpuPerAudioSecond,
                     ours > 0.0 ? t.cpuPerAudioSecond / ours : 0.0, t.maxBlockCpuMs, t.maxSettledBlockCpuMs, t.maxBlockWallMs,
                     worst, distance, delay);
    }

    std::printf ("\npitch error in cents per sine (output against %.7f x input frequency):\n%-14s", (double) retuneFactor, "Hz");
    for (const auto frequency : sineFrequenciesHz)
        std::printf (" %8.0f", frequency);
    std::printf ("\n");

    // The estimator itself, on the exactly retuned sines.
    std::printf ("%-14s", "(exact)");
    for (const auto frequency : sineFrequenciesHz)
    {
        const auto expected = frequency * (double) retuneFactor;
        const auto y = renderSine (expected);
        std::printf (" %8.3f", 1200.0 * std::log2 (measureFrequency (y.left, (std::size_t) (1.5 * sampleRate), (std::size_t) (3.8 * sampleRate), expected) / expected));
    }
    std::printf ("\n");

    for (const auto& peer : list)
    {
        std::printf ("%-14s", peer.name.c_str());
        for (const auto cents : centsByPeer[peer.name])
            std::printf (" %8.3f", cents);
        std::printf ("\n");
    }

    // Spurious energy on the sines: everything further than 3 bins from the tone.
    std::printf ("\nspurious energy in dB re the tone per sine (Slepian-tapered Welch, outside +-3 bins):\n%-14s", "Hz");
    for (const auto frequency : sineFrequenciesHz)
        std::printf (" %8.0f", frequency);
    std::printf ("\n%-14s", "(exact)");
    for (const auto frequency : sineFrequenciesHz)
    {
        const auto y = renderSine (frequency * (double) retuneFactor);
        std::printf (" %8.1f", velmora::test::spuriousEnergyDb (y.left, (std::size_t) (1.5 * sampleRate), y.size(),
                                                                frequency * (double) retuneFactor, sampleRate));
    }
    std::printf ("\n");

    for (const auto& peer : list)
    {
        std::printf ("%-14s", peer.name.c_str());
        for (const auto frequency : sineFrequenciesHz)
        {
            auto shifter = peer.make();
            const auto y = run (*shifter, renderSine (frequency));
            std::printf (" %8.1f", velmora::test::spuriousEnergyDb (y.left, (std::size_t) (1.5 * sampleRate), y.size(),
                                                                    frequency * (double) retuneFactor, sampleRate));
        }
        std::printf ("\n");
    }

    // Harmonic tones, partial by partial.
    std::printf ("\nharmonic tones (%d partials, 1 / h): worst / mean |cents| over the partials, worst |level error| dB\n%-14s",
                 harmonicPartials, "fundamental");
    for (const auto fundamental : harmonicFundamentalsHz)
        std::printf (" %21.1f", fundamental);
    std::printf ("\n");

    const auto measureHarmonic = [&] (const StereoAudio& y, double fundamental) {
        double worst = 0.0, mean = 0.0, level = 0.0;
        for (int h = 1; h <= harmonicPartials; ++h)
        {
            const auto expected = h * fundamental * (double) retuneFactor;
            const auto m = velmora::reference::measureTone (y.left, (std::size_t) (2.0 * sampleRate), std::min (y.size(), (std::size_t) (5.5 * sampleRate)),
                                                            expected, sampleRate, 0.4);
            const auto cents = std::abs (1200.0 * std::log2 (m.frequency / expected));
            worst = std::max (worst, cents);
            mean += cents / harmonicPartials;
            level = std::max (level, std::abs (20.0 * std::log10 (m.amplitude / (0.3 / h))));
        }
        std::printf (" %6.3f / %5.3f / %5.2f", worst, mean, level);
    };

    std::printf ("%-14s", "(exact)");
    for (const auto fundamental : harmonicFundamentalsHz)
        measureHarmonic (renderHarmonic (fundamental, fallingAmplitudes(), (double) retuneFactor), fundamental);
    std::printf ("\n");

    for (const auto& peer : list)
    {
        std::printf ("%-14s", peer.name.c_str());
        for (const auto fundamental : harmonicFundamentalsHz)
        {
            auto shifter = peer.make();
            measureHarmonic (run (*shifter, renderHarmonic (fundamental, fallingAmplitudes(), 1.0)), fundamental);
        }
        std::printf ("\n");
    }

    // Uneven partial levels: the two low notes, then a seeded sweep of random levels.
    const auto unevenPartials = [] (const UnevenTone& tone) {
        const auto loudest = *std::max_element (tone.levelsDb.begin(), tone.levelsDb.end());
        std::vector<double> amplitudes;
        for (const auto level : tone.levelsDb)
            amplitudes.push_back (0.3 * std::pow (10.0, (level - loudest) / 20.0));
        return amplitudes;
    };

    std::vector<UnevenTone> drawnTones;
    {
        std::mt19937 random (25);
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        for (int i = 0; i < randomLevelTones; ++i)
        {
            UnevenTone tone { 40.0 * std::pow (10.0, unit (random)), {} };
            for (int h = 1; h <= 12 && h * tone.fundamental < 15000.0; ++h)
                tone.levelsDb.push_back (-40.0 * unit (random));
            drawnTones.push_back (tone);
        }
    }

    // Worst |cents| and worst |level error| in dB over every partial of the tones, each tone's
    // output given by output (tone, its partials' amplitudes).
    using UnevenOutput = std::function<StereoAudio (const UnevenTone&, const std::vector<double>&)>;
    const auto measureUneven = [&] (const std::vector<UnevenTone>& set, const UnevenOutput& output) {
        double worstCents = 0.0, worstLevel = 0.0;
        for (const auto& tone : set)
        {
            const auto amplitudes = unevenPartials (tone);
            const auto y = output (tone, amplitudes);
            for (std::size_t h = 1; h <= amplitudes.size(); ++h)
            {
                const auto expected = (double) h * tone.fundamental * (double) retuneFactor;
                const auto m = velmora::reference::measureTone (y.left, (std::size_t) (2.0 * sampleRate),
                                                                std::min (y.size(), (std::size_t) (5.5 * sampleRate)), expected, sampleRate, 0.4);
                worstCents = std::max (worstCents, std::abs (1200.0 * std::log2 (m.frequency / expected)));
                worstLevel = std::max (worstLevel, std::abs (20.0 * std::log10 (m.amplitude / amplitudes[h - 1])));
            }
        }
        std::printf ("   %8.3f / %5.2f", worstCents, worstLevel);
    };

    std::printf ("\nuneven partial levels: worst |cents| / worst |level error| dB over the partials\n%-14s", "tone");
    for (const auto& tone : unevenTones)
        std::printf ("   %8.1f Hz     ", tone.fundamental);
    std::printf ("   %d random-level tones\n", randomLevelTones);

    const UnevenOutput exactly = [] (const UnevenTone& tone, const std::vector<double>& amplitudes) {
        return renderHarmonic (tone.fundamental, amplitudes, (double) retuneFactor);
    };
    std::printf ("%-14s", "(exact)");
    for (const auto& tone : unevenTones)
        measureUneven ({ tone }, exactly);
    measureUneven (drawnTones, exactly);
    std::printf ("\n");

    for (const auto& peer : list)
    {
        const UnevenOutput through = [&] (const UnevenTone& tone, const std::vector<double>& amplitudes) {
            auto shifter = peer.make();
            return run (*shifter, renderHarmonic (tone.fundamental, amplitudes, 1.0));
        };
        std::printf ("%-14s", peer.name.c_str());
        for (const auto& tone : unevenTones)
            measureUneven ({ tone }, through);
        measureUneven (drawnTones, through);
        std::printf ("\n");
    }

    // Close pairs, tone by tone, and their beat.
    std::printf ("\nclose pairs: worst |cents| of the two tones / beat error in Hz\n%-14s", "Hz");
    for (const auto& pair : closePairsHz)
        std::printf ("      %6.0f + %-6.0f", pair.first, pair.second);
    std::printf ("\n");

    const auto measurePair = [&] (const StereoAudio& y, std::pair<double, double> pair) {
        double worst = 0.0, found[2];
        for (int i = 0; i < 2; ++i)
        {
            const auto expected = (i == 0 ? pair.first : pair.second) * (double) retuneFactor;
            found[i] = velmora::reference::measureTone (y.left, (std::size_t) (1.5 * sampleRate), y.size(), expected, sampleRate, 0.4).frequency;
            worst = std::max (worst, std::abs (1200.0 * std::log2 (found[i] / expected)));
        }
        std::printf ("  %8.3f / %+7.3f", worst, found[1] - found[0] - (pair.second - pair.first) * (double) retuneFactor);
    };

    std::printf ("%-14s", "(exact)");
    for (const auto& pair : closePairsHz)
        measurePair (renderPair (pair, (double) retuneFactor), pair);
    std::printf ("\n");

    for (const auto& peer : list)
    {
        std::printf ("%-14s", peer.name.c_str());
        for (const auto& pair : closePairsHz)
        {
            auto shifter = peer.make();
            measurePair (run (*shifter, renderPair (pair, 1.0)), pair);
        }
        std::printf ("\n");
    }

    // Drums over a bass line.
    std::vector<double> hitStarts;
    const auto drums = renderDrums (1.0);
    const auto retunedDrums = renderDrums ((double) retuneFactor, &hitStarts);
    std::printf ("\ndrums, at the delay found on the music: log-spectral distance dB, pre-echo dB (10 ms before each hit\n"
                 "re 10 ms after), delay\n");
    std::printf ("%-14s %8.2f %9.1f %9d\n", "(exact)", 0.0, preEcho (retunedDrums, 0, hitStarts), 0);

    for (const auto& peer : list)
    {
        auto shifter = peer.make();
        const auto out = run (*shifter, drums);
        const auto delay = delayByPeer[peer.name];
        std::printf ("%-14s %8.2f %9.1f %9zu\n", peer.name.c_str(), logSpectralDistance (retunedDrums, out, delay),
                     preEcho (out, delay, hitStarts), delay);
    }

    return 0;
}
