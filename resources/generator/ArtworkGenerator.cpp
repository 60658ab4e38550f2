// Renders the plug-in's artwork as PNG files:
//   velmora_artwork inactive <folder>   the frames of the picture shown while the effect is off
//   velmora_artwork active <folder>     the frames of the picture shown while it is on
//   velmora_artwork logo <file>         the maker's emblem
// Frames are named "VELMORA FINAL_" + five-digit number + ".png". The output depends on nothing
// but this program, so every build makes the same pictures.
#include "PngFile.h"
#include "Scenes.h"
#include "resources/FrameRanges.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace
{
using namespace velmora::artwork;

std::string frameName (int number)
{
    char name[32];
    std::snprintf (name, sizeof (name), "VELMORA FINAL_%05d.png", number);
    return name;
}

/** Writes frames first..last; the loop has last - first + 1 frames and frame n sits at phase
    (n - first) / length, so the last frame leads back into the first. */
void writeSequence (const std::string& folder, int first, int last, Canvas (*render) (double), const char* title)
{
    const auto length = last - first + 1;

    for (int n = first; n <= last; ++n)
    {
        const auto frame = render (static_cast<double> (n - first) / length);
        writePng (folder + "/" + frameName (n), frameWidth, frameHeight, false, frame.toBytes (false), title);
    }
}
}

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s inactive|active <folder> | logo <file>\n", argv[0]);
        return 2;
    }

    const std::string what = argv[1], where = argv[2];

    try
    {
        if (what == "inactive")
            writeSequence (where, velmora::frames::inactiveFirst, velmora::frames::last, renderInactiveFrame, "Velmora, inactive");
        else if (what == "active")
            writeSequence (where, velmora::frames::activeFirst, velmora::frames::last, renderActiveFrame, "Velmora, active");
        else if (what == "logo")
            writePng (where, logoWidth, logoHeight, true, renderLogo().toBytes (true));
        else
            throw std::invalid_argument ("unknown picture: " + what);
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "velmora_artwork: %s\n", e.what());
        return 1;
    }

    return 0;
}
