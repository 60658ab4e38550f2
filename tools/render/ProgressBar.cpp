/*
 * Draws a text progress bar on standard error, rewriting one line through carriage returns.
 */
#include "ProgressBar.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace velmora::render
{

ProgressBar::ProgressBar (std::int64_t totalToDo)
    : total (totalToDo > 0 ? totalToDo : 1),
      enabled (isatty (fileno (stderr)) != 0)
{
}

void ProgressBar::update (std::int64_t done)
{
    if (! enabled)
        return;

    const auto percent = (int) (100 * done / total);

    if (percent == shown)
        return;

    shown = percent;
    constexpr int width = 40;
    const auto filled = percent * width / 100;
    std::fprintf (stderr, "\r[%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                  std::string ((size_t) (width - filled), ' ').c_str(), percent);
    std::fflush (stderr);
}

void ProgressBar::finish()
{
    // Nothing drawn yet (shown still -1) means nothing to clear; otherwise 60 blanks cover the
    // bar's 47 columns at most.
    if (enabled && shown >= 0)
        std::fprintf (stderr, "\r%60s\r", "");
}

} // namespace velmora::render
