#pragma once

#include "resources/FrameRanges.h"
#include "resources/ResourceTable.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <malloc.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
 #define VELMORA_TEST_ASAN 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define VELMORA_TEST_ASAN 1
 #endif
#endif

#if VELMORA_TEST_ASAN
 #include <sanitizer/allocator_interface.h>
#endif

namespace velmora::test
{

/** A picture of a component as its paint code draws it, children included. */
inline juce::Image snapshot (juce::Component& c, float scale = 1.0f)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}

inline juce::uint32 argbAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

/** The frames of one sequence, decoded straight from the resource table. */
inline const std::vector<juce::Image>& decodedSequence (bool active)
{
    static const auto load = [] (bool activeSequence) {
        std::vector<juce::Image> frames;
        char identifier[40];

        for (int n = activeSequence ? frames::activeFirst : frames::inactiveFirst; n <= frames::last; ++n)
        {
            std::snprintf (identifier, sizeof (identifier), activeSequence ? frames::activeIdentifier : frames::inactiveIdentifier, n);
            int size = 0;
            const auto* data = findResource (identifier, size);
            frames.push_back (data != nullptr ? juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (size)) : juce::Image());
        }

        return frames;
    };

    static const auto inactiveFrames = load (false);
    static const auto activeFrames = load (true);
    return active ? activeFrames : inactiveFrames;
}

/** Bytes of heap the program holds now (the sanitizer's count in an AddressSanitizer build, which
    owns the heap there; the C library's main arena otherwise, where the message thread allocates). */
inline std::size_t heapInUse()
{
#if VELMORA_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

/** Whether two pictures hold the same pixels, compared as stored (same format and size). */
inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getFormat() != b.getFormat() || a.getBounds() != b.getBounds())
        return false;

    const juce::Image::BitmapData x (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData y (b, juce::Image::BitmapData::readOnly);

    for (int row = 0; row < a.getHeight(); ++row)
        if (std::memcmp (x.getLinePointer (row), y.getLinePointer (row), (size_t) (a.getWidth() * x.pixelStride)) != 0)
            return false;

    return true;
}

/** Pixels of a picture that differ from a frame, outside an excluded rectangle; counting stops
    past a limit. */
inline int countDifferences (const juce::Image& shown, const juce::Image& frame, juce::Rectangle<int> excluded = {},
                             int limit = std::numeric_limits<int>::max())
{
    int differences = 0;

    for (int y = 0; y < frame.getHeight() && differences <= limit; ++y)
        for (int x = 0; x < frame.getWidth(); ++x)
            if (! excluded.contains (x, y) && argbAt (shown, x, y) != (frame.getPixelAt (x, y).getARGB() | 0xff000000u))
                ++differences;

    return differences;
}

/** A picture of the window taken while the clock stayed within one frame of a sequence of
    frameCount frames at 24 frames per second, with that frame's index; retries across frame
    boundaries. Returns an invalid image if no try succeeded. */
inline std::pair<juce::Image, int> snapshotWithinOneFrame (juce::Component& c, int frameCount)
{
    const auto indexAt = [frameCount] (double ms) { return static_cast<int> (std::fmod (ms / 1000.0 * 24.0, frameCount)); };

    for (int attempt = 0; attempt < 20; ++attempt)
    {
        const auto before = juce::Time::getMillisecondCounterHiRes();
        auto image = snapshot (c);
        const auto after = juce::Time::getMillisecondCounterHiRes();

        if (indexAt (before) == indexAt (after))
            return { image, indexAt (before) };
    }

    return {};
}

/** What a host hears from the processor: gestures and value changes. */
struct HostListener final : juce::AudioProcessorListener
{
    int gestureBegins = 0, valueChanges = 0, gestureEnds = 0;
    std::vector<float> values;

    void clear()
    {
        gestureBegins = valueChanges = gestureEnds = 0;
        values.clear();
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float newValue) override
    {
        ++valueChanges;
        values.push_back (newValue);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestureBegins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestureEnds; }
};

/** Puts a component in a window of its own and moves the real mouse over it: events go through
    the window's peer, as the windowing system's would. */
class DesktopMouse
{
public:
    explicit DesktopMouse (juce::Component& c) : component (c)
    {
        component.setTopLeftPosition (100, 100);
        component.addToDesktop (0);
        component.setVisible (true);
    }

    ~DesktopMouse()
    {
        send ({ -50, -50 }, {});
        component.removeFromDesktop();
    }

    /** Press at one point and release at another (a click when they are the same). */
    void drag (juce::Point<int> from, juce::Point<int> to)
    {
        send (from, {});
        send (from, juce::ModifierKeys::leftButtonModifier);
        send (to, juce::ModifierKeys::leftButtonModifier);
        send (to, {});
    }

    void click (juce::Point<int> at) { drag (at, at); }

    void moveTo (juce::Point<int> at) { send (at, {}); }

private:
    void send (juce::Point<int> at, juce::ModifierKeys mods)
    {
        // Far enough apart that no two clicks make a double click.
        time += 1000;

        if (auto* peer = component.getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    juce::Component& component;
    juce::int64 time = juce::Time::currentTimeMillis();
};

} // namespace velmora::test
