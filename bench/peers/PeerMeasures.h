#pragma once

// What the benchmark measures on a processor's output, independent of any processor's own
// spectra: the pitch and level of tones by the reference tone estimator, the spurious energy around
// a sine, the log-spectral distance to the exactly retuned material at the output's delay and the
// pre-echo before drum hits.

#include "PeerSignals.h"

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace velmora::bench
{

/** The pitch error in cents of a sine's output against expectedHz, measured from 1.5 s to 3.8 s,
    once every processor has settled. */
double sinePitchErrorCents (const StereoAudio& y, double expectedHz);

/** The energy of a sine's output further than 3 bins from expectedHz, in dB re the tone, from 1.5 s
    to the end (a Slepian-tapered Welch estimate). */
double sineSpuriousEnergyDb (const StereoAudio& y, double expectedHz);

/** The delay of out against reference: coarse on a 64-sample grid up to 0.5 s, then refined on a
    4-sample grid, matching the rises of their energy envelopes. */
std::size_t findDelay (const StereoAudio& reference, const StereoAudio& out);

/** Mean log-spectral distance in dB between out (delayed by delay) and reference, over frames of
    2048 samples (hop 512, Hann) whose reference energy is within 40 dB of the loudest frame. Each
    frame's spectra are floored 60 dB below the reference frame's strongest bin, up to 20 kHz. */
double logSpectralDistance (const StereoAudio& reference, const StereoAudio& out, std::size_t delay);

/** Pre-echo of out (delayed by delay) at the hits: the energy of the 10 ms before each hit against
    the 10 ms after it, in dB, the mean over the hits. */
double preEcho (const StereoAudio& out, std::size_t delay, const std::vector<double>& hitStarts);

struct HarmonicErrors
{
    double worstCents, meanCents, worstLevelDb;
};

/** The errors over the harmonicPartials partials (amplitude 0.3 / h) of a harmonic tone's output,
    each partial measured on its own in 0.4 s blocks from 2 s to 5.5 s. */
HarmonicErrors measureHarmonic (const StereoAudio& y, double fundamental);

struct UnevenErrors
{
    double worstCents, worstLevelDb;
};

/** The output of an uneven tone, given the tone and its partials' amplitudes. */
using UnevenOutput = std::function<StereoAudio (const UnevenTone&, const std::vector<double>&)>;

/** The worst errors over every partial of every tone of the set, each tone's output given by
    output. */
UnevenErrors measureUneven (const std::vector<UnevenTone>& set, const UnevenOutput& output);

struct PairErrors
{
    double worstCents, beatErrorHz;
};

/** The worst pitch error of the two tones of a close pair's output, and the error of their
    difference (the beat) in hertz. */
PairErrors measurePair (const StereoAudio& y, std::pair<double, double> pair);

} // namespace velmora::bench
