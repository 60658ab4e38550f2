#pragma once

#include <cstdint>
#include <vector>

/** The X display of the test run (named by DISPLAY), seen from outside any toolkit: what a
    person would see on the screen and a click as the X server would deliver it. */
namespace velmora::test::xscreen
{

/** Pixels of a rectangle of the screen as 0xAARRGGBB, row by row; empty when it cannot be read. */
std::vector<std::uint32_t> grab (int x, int y, int width, int height);

/** Moves the pointer to a screen position and clicks the left button there, through the XTEST
    extension; false when the display or the extension is missing. */
bool click (int x, int y);

} // namespace velmora::test::xscreen
