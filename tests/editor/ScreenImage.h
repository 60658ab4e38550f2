#pragma once

#include "XScreen.h"

#include <juce_graphics/juce_graphics.h>

namespace velmora::test
{

/** What the X screen shows of an area, as an image; an invalid image when it cannot be read. */
inline juce::Image screenArea (juce::Rectangle<int> area)
{
    const auto pixels = xscreen::grab (area.getX(), area.getY(), area.getWidth(), area.getHeight());

    if (pixels.empty())
        return {};

    juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), false);

    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            image.setPixelAt (x, y, juce::Colour (pixels[static_cast<size_t> (y * area.getWidth() + x)]));

    return image;
}

/** Writes a picture as a PNG file into a folder, replacing a file of the same name; false when
    it cannot be written. */
inline bool savePng (const juce::Image& image, const juce::File& folder, const juce::String& name)
{
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

} // namespace velmora::test
