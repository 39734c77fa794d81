/*
 * When timings are on, prints a label and the milliseconds since a given point to stderr, for
 * example "saved 12.3".
 */
#include "programs/config/edit_context.h"

#include <cstdio>

namespace orv::config {

void Timings::Line(const char* what, Clock::time_point since) const {
    if (!on)
        return;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - since).count();
    std::fprintf(stderr, "%s %.1f\n", what, ms);
    std::fflush(stderr);
}

} // namespace orv::config
