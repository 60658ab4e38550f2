#pragma once

/**
    The two animated picture sequences of the plug-in's window: which frame numbers each has and
    how their identifiers in the resource table are formed. The artwork generator, the resource
    table's build and the editor all take them from here (the build reads the numbers from this
    file).
*/
namespace velmora::frames
{

/** Frame numbers: the inactive sequence runs from inactiveFirst, the active one from
    activeFirst, both up to last. */
inline constexpr int inactiveFirst = 0;
inline constexpr int activeFirst = 5;
inline constexpr int last = 183;

/** printf formats of the identifiers, taking the frame number. */
inline constexpr const char* inactiveIdentifier = "VELMORA_FINAL_%05d_png";
inline constexpr const char* activeIdentifier = "VELMORA_FINAL_%05d_png2";

} // namespace velmora::frames
