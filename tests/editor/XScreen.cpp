// Kept apart from the JUCE sources: the X11 headers define macros (None, Status, Bool...) that
// clash with JUCE's names.
#include "XScreen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <memory>

namespace velmora::test::xscreen
{

namespace
{
    struct DisplayCloser
    {
        void operator() (Display* d) const { XCloseDisplay (d); }
    };

    using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

    /** JUCE 7 sets and reads window-manager properties (WM_PROTOCOLS, WM_STATE...) of the windows it
        creates, looking some of their atoms up
        without creating it. On a display without a window manager (a bare Xvfb) nobody has
        created it yet and the server rejects the request, which ends the program. So the atoms a
        window manager would have made exist before the toolkit connects. The connection stays
        open for the whole run: an Xvfb whose last client leaves resets, and forgets its atoms. */
    bool createWindowManagerAtoms()
    {
        static DisplayPtr display (XOpenDisplay (nullptr));

        if (display == nullptr)
            return false;

        for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_STATE",
                                  "WM_CHANGE_STATE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE" })
            XInternAtom (display.get(), name, False);

        XSync (display.get(), False);
        return true;
    }

    // Before main, and so before JUCE opens its own connection.
    [[maybe_unused]] const bool windowManagerAtomsCreated = createWindowManagerAtoms();

    /** Scales a channel given by a mask of the visual to 8 bits. */
    std::uint32_t channel (unsigned long pixel, unsigned long mask)
    {
        if (mask == 0)
            return 0;

        int shift = 0;

        while (((mask >> shift) & 1u) == 0)
            ++shift;

        const auto max = mask >> shift;
        return static_cast<std::uint32_t> (((pixel & mask) >> shift) * 255u / max);
    }
}

std::vector<std::uint32_t> grab (int x, int y, int width, int height)
{
    DisplayPtr display (XOpenDisplay (nullptr));

    if (display == nullptr || width <= 0 || height <= 0)
        return {};

    auto* image = XGetImage (display.get(), DefaultRootWindow (display.get()), x, y,
                             static_cast<unsigned> (width), static_cast<unsigned> (height), AllPlanes, ZPixmap);

    if (image == nullptr)
        return {};

    std::vector<std::uint32_t> pixels;
    pixels.reserve (static_cast<size_t> (width * height));

    for (int row = 0; row < height; ++row)
    {
        for (int col = 0; col < width; ++col)
        {
            const auto p = XGetPixel (image, col, row);
            pixels.push_back (0xff000000u | (channel (p, image->red_mask) << 16)
                              | (channel (p, image->green_mask) << 8) | channel (p, image->blue_mask));
        }
    }

    XDestroyImage (image);
    return pixels;
}

bool click (int x, int y)
{
    DisplayPtr display (XOpenDisplay (nullptr));
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;

    if (display == nullptr || ! XTestQueryExtension (display.get(), &eventBase, &errorBase, &major, &minor))
        return false;

    XTestFakeMotionEvent (display.get(), -1, x, y, CurrentTime);
    XTestFakeButtonEvent (display.get(), 1, True, CurrentTime);
    XTestFakeButtonEvent (display.get(), 1, False, CurrentTime);
    XSync (display.get(), False);
    return true;
}

} // namespace velmora::test::xscreen
