#pragma once

// Whether a processor's output depends on the music alone: the same music after different sounds
// before it, and two microphones' worth of one source retuned on their own and added. Both compare
// two outputs that would be the same signal if each partial's phase followed from the input alone.

#include "PeerProcessors.h"
#include "PeerSignals.h"

#include <cstddef>
#include <utility>

namespace velmora::bench
{

/** In dB: the worst and the mean over the windows (and bands) measured. */
struct AgreementFigures
{
    double worstDb = 0.0, meanDb = 0.0;
};

/** Retunes music after a held note (1.01 s) and, in a second instance, after faint noise (0.65 s),
    neither ending in silence, so that the two instances' timing falls differently on the music; then
    the two outputs added against one doubled, 10 log10 (|a + b|^2 / |2a|^2) per 400 ms window of the
    music (0 where the two agree, -3 dB where they are unrelated, far below where they cancel).
    delay is the processor's own, found on the music. */
AgreementFigures historyAgreement (const Peer& peer, const StereoAudio& music, std::size_t delay);

/** Retunes first and second on their own and their sum, and compares the sum of the two outputs
    with the output of the sum, 10 log10 of their energies, per third-octave band from 40 Hz to
    16 kHz and 400 ms window (those within 40 dB of the band's loudest window): the worst and the
    mean of the magnitudes, over every band and over the bands starting below lowHz. */
std::pair<AgreementFigures, AgreementFigures> splitAgreement (const Peer& peer, const StereoAudio& first, const StereoAudio& second,
                                                              std::size_t delay, double lowHz);

/** The material split as two microphones would give it: below and above crossoverHz (a second-order
    low-pass and what it leaves, which add up to the material), or the material and a copy delayed by
    delaySamples (the second microphone's, scaled by 0.7). */
std::pair<StereoAudio, StereoAudio> splitByBand (const StereoAudio& x, double crossoverHz);
std::pair<StereoAudio, StereoAudio> splitByDelay (const StereoAudio& x, std::size_t delaySamples);

} // namespace velmora::bench
