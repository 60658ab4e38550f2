#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>
#include <vector>

namespace velmora
{

/**
    The frames of the window's two picture sequences, decoded the first time they are shown and
    kept. Editors of the plug-in's own pictures share one store (shared()), which lives as long as
    any of them is open and goes with the last, so a process holds at most one decoded set
    however many windows are open, and none once they are all closed.

    A frame whose picture is missing from the table is no frame: the sequence is as long as the
    pictures present, as the frames found are numbered in order. A picture that is present but
    cannot be decoded shows the nearest earlier frame that can (none, if there is none).

    Message thread only; the audio thread never touches it.
*/
class FrameStore
{
public:
    /** Finds an embedded picture by identifier: its bytes and size, or nullptr and 0. */
    using Lookup = std::function<const unsigned char*(const char* identifier, int& sizeInBytes)>;

    /** The store of the plug-in's own pictures, shared by every editor while any holds it. */
    static std::shared_ptr<FrameStore> shared();

    /** A store of the pictures the lookup finds; finds them, decodes none. */
    explicit FrameStore (Lookup lookup);

    /** Frames of the active (true) or inactive (false) sequence. */
    int frameCount (bool active) const noexcept;

    /** A frame, decoded now if it has not been before; an invalid image when neither it nor an
        earlier frame of its sequence can be decoded. index is taken modulo the frame count. */
    const juce::Image& frame (bool active, int index);

    /** Frames decoded so far, of both sequences. */
    int decodedFrames() const noexcept { return decoded; }

private:
    struct Slot
    {
        const unsigned char* data = nullptr;
        int size = 0;
        juce::Image image;
        bool tried = false;
    };

    std::vector<Slot>& sequence (bool active) noexcept { return active ? activeFrames : inactiveFrames; }

    std::vector<Slot> inactiveFrames, activeFrames;
    int decoded = 0;
};

} // namespace velmora
