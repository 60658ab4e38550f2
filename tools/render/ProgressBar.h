#pragma once

#include <cstdint>

namespace velmora::render
{

/** A progress bar on standard error, drawn only when standard error is a terminal. */
class ProgressBar
{
public:
    explicit ProgressBar (std::int64_t total);

    /** Redraws when the shown percentage changes. */
    void update (std::int64_t done);

    /** Clears the bar's line. */
    void finish();

private:
    std::int64_t total;
    int shown = -1;
    bool enabled;
};

} // namespace velmora::render
