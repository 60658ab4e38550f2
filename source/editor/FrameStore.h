#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>
#include <vector>

namespace velmora
{

/**
    The frames of the window's two picture sequences. They stay as the resource table holds them,
    compressed, and a frame is decoded when it is shown, into the one picture each sequence keeps:
    a window's memory stays at a frame per sequence however long the animation runs (every frame
    decoded and kept would be 300 x 465 x 3 bytes for each of 363 frames, 146 MB), for the price of
    a decode per new frame shown (about 2 ms here, once per 41 ms tick). Showing the frame shown
    last costs nothing more. Editors of the plug-in's own pictures share one store (shared()),
    which lives as long as any of them is open and goes with the last.

    Plain 8-bit truecolour PNG frames (what the table holds) are decoded with libpng straight into
    the kept picture, which JUCE 7.0.5's decoder cannot do (it makes a new image each time, and a
    damaged PNG brings the process down in it); any other picture goes through the framework's
    decoder.

    A frame whose picture is missing from the table is no frame: the sequence is as long as the
    pictures present, as the frames found are numbered in order. A picture that is present but
    cannot be decoded shows the nearest earlier frame that can (none, if there is none); it is
    tried once.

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

    /** A frame, decoded now unless it is the one its sequence showed last; an invalid image when
        neither it nor an earlier frame of its sequence can be decoded. index is taken modulo the
        frame count. The picture is the sequence's own: it holds this frame until the next call
        for the same sequence. */
    const juce::Image& frame (bool active, int index);

private:
    struct Picture
    {
        const unsigned char* data = nullptr;
        int size = 0;
        bool undecodable = false;
    };

    struct Sequence
    {
        std::vector<Picture> pictures;
        juce::Image shown;
        int shownIndex = -1; // the frame in `shown`, or -1
    };

    /** Decodes a picture into `into`, reusing its pixels where they fit; false when it cannot. */
    static bool decode (const Picture& picture, juce::Image& into);

    Sequence& sequence (bool active) noexcept { return active ? activeFrames : inactiveFrames; }

    Sequence inactiveFrames, activeFrames;
};

} // namespace velmora
