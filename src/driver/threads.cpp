/*
 * Reads the thread count from KORVAN_THREADS and checks its form and range.
 */
#include "driver/threads.h"

#include <cstdlib>
#include <string>

namespace korvan {

int32_t threads_from_environment() {
    const char* v = std::getenv("KORVAN_THREADS");
    if (!v || !*v) return 1;
    const std::string s(v);
    // At most four digits reach stoi, so it cannot overflow.
    if (s.size() > 4 || s.find_first_not_of("0123456789") != std::string::npos) return 0;
    const int32_t n = std::stoi(s);
    return n >= 1 && n <= most_threads ? n : 0;
}

}  // namespace korvan
