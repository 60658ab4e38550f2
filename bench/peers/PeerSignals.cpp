// The peer benchmark's material. Every renderer accumulates in double and rounds to float once, at
// the end; the seeds are fixed, so that every run measures the same signals.

#include "PeerSignals.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>

namespace velmora::bench
{

// One generator feeds every random choice here, so adding, removing or moving a draw changes all
// the notes after it.
std::vector<Note> composeNotes()
{
    std::mt19937 random (2024);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    // Equal temperament around note 69: 69 gives 440 Hz and 57, twelve steps lower, gives 220 Hz.
    const auto midiHz = [] (int m) { return 440.0 * std::pow (2.0, (m - 69) / 12.0); };
    const int scale[] = { 0, 2, 4, 5, 7, 9, 11 };
    std::vector<Note> notes;

    const auto add = [&] (double start, double length, int midi, double level, double brightness) {
        // The two gains are square roots of shares that add up to 1, so a note keeps the same
        // total power wherever it is panned; pan 0.5 gives 0.707 of the level on each side. The
        // attack drawn with it lies between 3 and 23 ms, well under the shortest note length of
        // 0.2 s.
        const auto pan = unit (random);
        notes.push_back ({ start, length, midiHz (midi), level * std::sqrt (1.0 - pan), level * std::sqrt (pan),
                           brightness, 0.003 + 0.02 * unit (random) });
    };

    // Bars of two seconds start at 0, 2 and so on up to 28. The last melody slot starts at 29.75
    // s, still inside the buffer, which renderMusic relies on; its tail is cut there.
    for (double bar = 0.0; bar < musicSeconds - 1.0; bar += 2.0)
    {
        // The root falls between 48 and 59, and the offsets 0, 4, 7 and 12 build a major chord
        // with its octave on whichever degree was drawn.
        const int root = 48 + scale[(int) (unit (random) * 7)];
        for (int k : { 0, 4, 7, 12 })
            add (bar, 1.9, root + k, 0.12, 1.4);

        // The bass plays the root an octave down, then the chord's fifth an octave down (7 - 12 =
        // -5).
        add (bar, 0.9, root - 12, 0.25, 1.0);
        add (bar + 1.0, 0.9, root - 5, 0.25, 1.0);

        // Eight melody slots per bar, each filled with a chance of 0.8. An empty slot uses up one
        // draw, a filled one several.
        for (double t = 0.0; t < 2.0; t += 0.25)
            if (unit (random) < 0.8)
                add (bar + t, 0.2 + 0.3 * unit (random), 72 + scale[(int) (unit (random) * 7)], 0.15, 1.8);
    }

    return notes;
}

// Notes are added into shared double buffers one at a time, and factor enters only through the
// frequency, so timing and gains match between two renderings of the same list.
StereoAudio renderMusic (const std::vector<Note>& notes, double factor)
{
    const auto total = (std::size_t) (musicSeconds * sampleRate);
    std::vector<double> left (total), right (total);

    for (const auto& note : notes)
    {
        const auto first = (std::size_t) (note.start * sampleRate);
        const auto release = 0.08;
        // Cuts a note at the end of the buffer: one of 0.2 s starting at 29.75 s wants about 13440
        // samples with its release but gets 12000. The subtraction is unsigned, so a note must not
        // start beyond the end.
        const auto count = std::min ((std::size_t) ((note.length + release) * sampleRate), total - first);
        const auto frequency = note.frequency * factor;

        // Up to 24 harmonics below 20 kHz, each a rotating phasor so that no sine is evaluated
        // per sample; the envelope is shared by all harmonics of the note.
        std::vector<std::complex<double>> phasors, steps;
        std::vector<double> amplitudes;
        for (int h = 1; h <= 24 && h * frequency < 20000.0; ++h)
        {
            // Start phases depend on the harmonic number alone, so every factor begins from the
            // same waveform.
            phasors.push_back (std::polar (1.0, 0.7 * h));
            steps.push_back (std::polar (1.0, 2.0 * pi * h * frequency / sampleRate));
            // A larger brightness makes the upper harmonics weaker: the second one has 0.5 of the
            // first at 1.0, but 0.29 at 1.8.
            amplitudes.push_back (std::pow ((double) h, -note.brightness));
        }

        for (std::size_t i = 0; i < count; ++i)
        {
            const auto t = (double) i / sampleRate;
            // The attack rises from 0 to 1 along a raised cosine. The second branch also starts at
            // 1, so there is no step, and then settles towards 0.6.
            auto envelope = t < note.attack ? 0.5 - 0.5 * std::cos (pi * t / note.attack)
                                            : 0.6 + 0.4 * std::exp (-(t - note.attack) / 0.2);
            // The release reaches zero 0.08 s after the note's length, just where count ends, so
            // the note stops without a click.
            if (t > note.length)
                envelope *= 0.5 + 0.5 * std::cos (pi * (t - note.length) / release);

            double v = 0.0;
            for (std::size_t h = 0; h < phasors.size(); ++h)
            {
                // Read before rotating, so that sample 0 has the start phase.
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

// The spacing is scaled along with the tones: 110 and 140 Hz end up about 30.27 Hz apart at
// retuneFactor. The second sine starts one radian ahead.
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

// Element 0 is the fundamental: 0.3, 0.15, 0.1 and so on down to 0.03.
std::vector<double> fallingAmplitudes()
{
    std::vector<double> amplitudes;

    for (int h = 1; h <= harmonicPartials; ++h)
        amplitudes.push_back (0.3 / h);

    return amplitudes;
}

// The generator is seeded anew on each call, so equal partial counts get equal phases whatever the
// factor. No partial is dropped for being too high; the caller must keep them below half the
// sample rate.
StereoAudio renderHarmonic (double fundamental, const std::vector<double>& amplitudes, double factor)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<double> phase (0.0, 2.0 * pi);
    std::vector<std::complex<double>> phasors, steps;

    for (std::size_t h = 1; h <= amplitudes.size(); ++h)
    {
        // The amplitude is the phasor's length, and multiplying by a step of length 1 preserves
        // it.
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

std::vector<double> unevenPartials (const UnevenTone& tone)
{
    // Needs at least one level, since the result is dereferenced. With a loudest level of 67, a
    // level of 42 is 25 dB down and becomes 0.3 x 10^(-25/20), about 0.017.
    const auto loudest = *std::max_element (tone.levelsDb.begin(), tone.levelsDb.end());
    std::vector<double> amplitudes;
    for (const auto level : tone.levelsDb)
        amplitudes.push_back (0.3 * std::pow (10.0, (level - loudest) / 20.0));
    return amplitudes;
}

std::vector<UnevenTone> drawUnevenTones()
{
    std::vector<UnevenTone> drawnTones;
    std::mt19937 random (25);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    for (int i = 0; i < randomLevelTones; ++i)
    {
        // Fundamentals are spread evenly by ratio rather than by hertz: a draw of 0.5 gives about
        // 126 Hz.
        UnevenTone tone { 40.0 * std::pow (10.0, unit (random)), {} };
        for (int h = 1; h <= 12 && h * tone.fundamental < 15000.0; ++h)
            tone.levelsDb.push_back (-40.0 * unit (random));
        drawnTones.push_back (tone);
    }
    return drawnTones;
}

StereoAudio renderDrums (double factor, std::vector<double>* hitStarts)
{
    const auto total = (std::size_t) (drumSeconds * sampleRate);
    std::vector<double> left (total), right (total);
    std::mt19937 random (99);
    std::uniform_real_distribution<double> unit (0.0, 1.0);

    struct Partial
    {
        double frequency, amplitude, phase;
    };
    // Frequencies are spread evenly by ratio across the band. Dividing by the root of count keeps
    // the band's power independent of how many partials it has; 48 at level 0.25 get about 0.036
    // each.
    const auto noiseBand = [&] (double low, double high, int count, double level) {
        std::vector<Partial> partials;
        for (int k = 0; k < count; ++k)
            partials.push_back ({ low * std::pow (high / low, unit (random)), level / std::sqrt ((double) count), 2.0 * pi * unit (random) });
        return partials;
    };

    // The loud flag affects only whether the onset, in seconds, is appended to hitStarts; it does
    // not change the sound.
    const auto hit = [&] (double start, const std::vector<Partial>& partials, double decaySeconds, double pan, double sweep, bool loud) {
        if (hitStarts != nullptr && loud)
            hitStarts->push_back (start);

        const auto first = (std::size_t) (start * sampleRate);
        // After six decay times the envelope is down to e^-6, about 0.0025, so the cut is barely a
        // step.
        const auto count = std::min ((std::size_t) (6.0 * decaySeconds * sampleRate), total - first);

        for (const auto& partial : partials)
        {
            // A falling pitch for the kick: the phase integrates frequency x (1 + sweep e^{-t/0.03}).
            double phase = partial.phase;
            for (std::size_t i = 0; i < count; ++i)
            {
                const auto t = (double) i / sampleRate;
                const auto envelope = (1.0 - std::exp (-t / 0.0005)) * std::exp (-t / decaySeconds);
                const auto v = partial.amplitude * envelope * std::sin (phase);
                left[first + i] += v * std::sqrt (1.0 - pan);
                right[first + i] += v * std::sqrt (pan);
                // The phase is summed step by step because the frequency moves. With sweep 1.5 the
                // 48 Hz kick starts at 120 Hz and falls back to 48; factor scales the whole glide.
                phase += 2.0 * pi * partial.frequency * factor * (1.0 + sweep * std::exp (-t / 0.03)) / sampleRate;
            }
        }
    };

    const std::vector<Partial> kick { { 48.0, 0.6, 0.0 } };
    const auto snareNoise = noiseBand (300.0, 8000.0, 48, 0.25);
    const auto hatNoise = noiseBand (5000.0, 16000.0, 48, 0.12);
    auto snare = snareNoise;
    snare.push_back ({ 190.0, 0.2, 0.0 });

    // Beats start at 0.25 s, between the bass notes' half-second boundaries, so kicks and snares
    // strike while a bass note is steady.
    for (double beat = 0.25; beat + 0.5 < drumSeconds; beat += 0.5)
    {
        // Counts beats within a group of four: 0.25 s gives 0, 0.75 s gives 1. Kicks and snares
        // therefore alternate.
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
        // The integer division plays each pitch twice before moving on, so the line repeats every
        // four seconds.
        const auto frequency = bassNotes[(n / 2) % 4] * factor;
        for (std::size_t i = 0; i < (std::size_t) (0.5 * sampleRate) && first + i < total; ++i)
        {
            const auto t = (double) i / sampleRate;
            // Ramps of 10 ms at both ends keep neighbouring notes from clicking where they meet.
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

} // namespace velmora::bench
