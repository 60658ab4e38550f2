#pragma once

// The engine tests' view of the engine's insides: the framing's rings and windows, the interval's
// steps and flags, the transposition's spectra, anchors and rotations.

#include "engine/PitchShiftEngine.h"

namespace velmora::test
{

struct EngineProbe
{
    // PitchShiftEngine
    static const Stft& stft (const PitchShiftEngine& e) noexcept { return e.stft; }
    static SpectralTransposition& transposition (PitchShiftEngine& e) noexcept { return e.transposition; }
    static const SpectralTransposition& transposition (const PitchShiftEngine& e) noexcept { return e.transposition; }
    static const IntervalParameters& intervalParameters (const PitchShiftEngine& e) noexcept { return e.interval; }
    static std::uint64_t intervalSamplePos (const PitchShiftEngine& e) noexcept { return e.intervalSamplePos; }
    static std::uint64_t stepsTotal (const PitchShiftEngine& e) noexcept { return e.stepsTotal; }
    static std::uint64_t stepsDone (const PitchShiftEngine& e) noexcept { return e.stepsDone; }
    static std::uint64_t spectrumStepCount (const PitchShiftEngine& e) noexcept { return e.spectrumStepCount; }
    static bool isSilent (const PitchShiftEngine& e) noexcept { return e.silent; }

    // Stft
    static std::uint64_t outputPos (const Stft& s) noexcept { return s.outputPos; }
    static const std::vector<float>& outputRing (const Stft& s) noexcept { return s.outputRing; }
    static const std::vector<float>& windowSumRing (const Stft& s) noexcept { return s.windowSumRing; }
    static const std::vector<float>& synthesisWindow (const Stft& s) noexcept { return s.synthesisWindow; }

    // SpectralTransposition: the anchors of the current interval in ascending order, and the
    // rotation every bin received (interleaved complex values).
    static const std::vector<Anchor>& anchors (const SpectralTransposition& t) noexcept { return t.anchors; }
    static const std::vector<float>& binRotations (const SpectralTransposition& t) noexcept { return t.rotations; }
};

} // namespace velmora::test
