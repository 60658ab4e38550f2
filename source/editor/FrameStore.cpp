#include "FrameStore.h"

#include "resources/FrameRanges.h"
#include "resources/ResourceTable.h"

#include <png.h>

#include <cstdio>
#include <mutex>

namespace velmora
{

namespace
{
    enum class PlainPng
    {
        decoded,
        damaged, // a PNG that libpng could not read through: no other decoder gets it
        other // not a PNG, or one with alpha, a palette, 16 bits or a colour space to convert
    };

    /** Decodes an opaque 8-bit truecolour PNG into a picture of the framework's RGB pixels (three
        bytes, blue first), reusing the picture's pixels when its size fits. `into` is unchanged
        for another picture, and may hold part of a picture when the PNG is damaged. */
    PlainPng decodePlainPng (const unsigned char* data, int size, juce::Image& into)
    {
        png_image png {};
        png.version = PNG_IMAGE_VERSION;

        if (png_image_begin_read_from_memory (&png, data, (size_t) size) == 0)
            return size >= 8 && png_sig_cmp (data, 0, 8) == 0 ? PlainPng::damaged : PlainPng::other;

        if (png.format != PNG_FORMAT_RGB || (png.flags & PNG_IMAGE_FLAG_COLORSPACE_NOT_sRGB) != 0)
        {
            png_image_free (&png);
            return PlainPng::other;
        }

        const auto width = (int) png.width, height = (int) png.height;

        if (! into.isValid() || into.getFormat() != juce::Image::RGB || into.getWidth() != width || into.getHeight() != height)
            into = juce::Image (juce::Image::RGB, width, height, false);

        juce::Image::BitmapData pixels (into, juce::Image::BitmapData::writeOnly);

        if (pixels.pixelStride != 3)
        {
            png_image_free (&png);
            return PlainPng::other;
        }

        png.format = PNG_FORMAT_BGR;
        return png_image_finish_read (&png, nullptr, pixels.data, pixels.lineStride, nullptr) != 0 ? PlainPng::decoded : PlainPng::damaged;
    }
}

std::shared_ptr<FrameStore> FrameStore::shared()
{
    // Editors are made on the message thread; the lock only makes that assumption harmless.
    static std::mutex mutex;
    // Weak, so this variable does not keep the store alive; after the last holder lets go, the
    // next call builds a new one.
    static std::weak_ptr<FrameStore> current;
    const std::lock_guard lock (mutex);

    if (auto store = current.lock())
        return store;

    auto store = std::make_shared<FrameStore> ([] (const char* identifier, int& size) { return findResource (identifier, size); });
    current = store;
    return store;
}

FrameStore::FrameStore (Lookup lookup)
{
    char identifier[40];

    for (const auto active : { false, true })
    {
        auto& pictures = sequence (active).pictures;
        const auto first = active ? frames::activeFirst : frames::inactiveFirst;

        for (int n = first; n <= frames::last; ++n)
        {
            std::snprintf (identifier, sizeof (identifier), active ? frames::activeIdentifier : frames::inactiveIdentifier, n);
            Picture picture;
            picture.data = lookup (identifier, picture.size);

            if (picture.data != nullptr && picture.size > 0)
                pictures.push_back (picture);
        }
    }
}

int FrameStore::frameCount (bool active) const noexcept
{
    return (int) (active ? activeFrames.pictures.size() : inactiveFrames.pictures.size());
}

bool FrameStore::decode (const Picture& picture, juce::Image& into)
{
    switch (decodePlainPng (picture.data, picture.size, into))
    {
        case PlainPng::decoded:
            return true;
        case PlainPng::damaged:
            return false;
        case PlainPng::other:
            break;
    }

    into = juce::ImageFileFormat::loadFrom (picture.data, (size_t) picture.size);
    return into.isValid();
}

const juce::Image& FrameStore::frame (bool active, int index)
{
    static const juce::Image none;
    auto& s = sequence (active);

    if (s.pictures.empty())
        return none;

    const auto count = (int) s.pictures.size();
    index = ((index % count) + count) % count;

    for (auto k = index; k >= 0; --k)
    {
        auto& picture = s.pictures[(size_t) k];

        if (picture.undecodable)
            continue;

        if (k == s.shownIndex)
            return s.shown;

        if (decode (picture, s.shown))
        {
            s.shownIndex = k;
            return s.shown;
        }

        picture.undecodable = true;
        s.shownIndex = -1;
    }

    return none;
}

} // namespace velmora
