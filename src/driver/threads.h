// The number of threads of a run's cycles, from the environment.
#pragma once

#include <cstdint>

namespace korvan {

// The largest number of threads a run takes.
constexpr int32_t most_threads = 256;

// KORVAN_THREADS: 1 when it is not set or empty; 0 when it is anything but
// a whole number from 1 to most_threads (a wrong start).
int32_t threads_from_environment();

}  // namespace korvan
