#pragma once

// The peer benchmark's material, generated so that its exactly retuned version is known: the
// renderers take the factor by which all their frequencies are multiplied, with the envelopes and
// timing left as they are (a plain sine is simply rendered at the retuned frequency). Rendered
// with factor 1 it is the input; rendered with retuneFactor it is what a perfect pitch shifter
// would return.

#include <cstddef>
#include <numbers>
#include <utility>
#include <vector>

namespace velmora::bench
{

/** The rate of all the material, and the factor every processor is set to raise pitch by. */
inline constexpr double sampleRate = 48000.0;
inline constexpr float retuneFactor = 1.0090779f;

inline constexpr double musicSeconds = 30.0;
inline constexpr double sineSeconds = 4.0;
inline constexpr double harmonicSeconds = 6.0;
inline constexpr double drumSeconds = 20.0;
inline constexpr double pi = std::numbers::pi;

inline const std::vector<double> sineFrequenciesHz { 55.0, 110.0, 220.0, 440.0, 1000.0, 2500.0, 6000.0, 12000.0 };
inline const std::vector<double> harmonicFundamentalsHz { 41.2, 55.0, 82.4, 110.0, 146.8, 220.0 };
inline constexpr int harmonicPartials = 10;

/** Low notes as acoustic instruments play them: partial levels in dB, a quiet fundamental under
    a loud second partial, quiet odd partials (a cello's and an upright bass's shape). */
struct UnevenTone
{
    double fundamental;
    std::vector<double> levelsDb;
};
inline const std::vector<UnevenTone> unevenTones { { 65.4, { 42, 62, 67, 50, 50, 57, 40, 43, 39, 30, 42, 40 } },
                                                   { 110.0, { 45, 65, 50, 60, 40, 55, 38, 45 } } };

/** The random-level sweep: this many tones, fundamentals drawn from 40 to 400 Hz, 12 partials each
    (those below 15 kHz) at levels drawn between 0 and -40 dB. */
inline constexpr int randomLevelTones = 12;

/** Pairs of tones 30 Hz apart: one peak for a 50 ms window. */
inline const std::vector<std::pair<double, double>> closePairsHz { { 110.0, 140.0 }, { 300.0, 330.0 }, { 1000.0, 1030.0 }, { 3000.0, 3030.0 } };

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

struct Note
{
    double start, length, frequency, gainLeft, gainRight, brightness, attack;
};

/** A seeded sequence of chords, a bass line and a melody in A = 440 Hz tuning. */
std::vector<Note> composeNotes();

/** The music: musicSeconds of the notes, every frequency multiplied by factor and the envelopes
    unchanged. */
StereoAudio renderMusic (const std::vector<Note>& notes, double factor);

/** A sine of amplitude 0.5, sineSeconds long, the same in both channels. */
StereoAudio renderSine (double frequency);

/** Two sines, 0.3 and 0.25 in amplitude, every frequency multiplied by factor. */
StereoAudio renderPair (std::pair<double, double> frequencies, double factor);

/** The amplitudes of harmonicPartials partials falling as 0.3 / h. */
std::vector<double> fallingAmplitudes();

/** A harmonic tone with the given partial amplitudes and seeded random phases, every frequency
    multiplied by factor. */
StereoAudio renderHarmonic (double fundamental, const std::vector<double>& amplitudes, double factor);

/** The partial amplitudes of an uneven tone: its loudest partial at 0.3, the others its levels
    below that. */
std::vector<double> unevenPartials (const UnevenTone& tone);

/** The seeded sweep of randomLevelTones tones with random partial levels. */
std::vector<UnevenTone> drawUnevenTones();

/** A drum pattern over a bass line: kicks (a falling sine), snares (a tone and a noise band) and
    hi-hats (a high noise band), each a sum of steady partials under a fast envelope, so that the
    exactly retuned drums (every partial's frequency times factor, envelopes unchanged) are known.
    The onset times of the kicks and snares are returned in hitStarts. */
StereoAudio renderDrums (double factor, std::vector<double>* hitStarts = nullptr);

} // namespace velmora::bench
