// The fixed capacities of a run.
#pragma once

#include <cstdint>

namespace korvan {

constexpr int32_t LPHASE = 3;   // phases
constexpr int32_t IRS = 1000;   // reflections of all phases together
constexpr int32_t IDZ = 10000;  // measured points
constexpr int32_t IBZ = 100;    // background points of a background file
constexpr int32_t IEZ = 30;     // excluded 2-theta regions
constexpr int32_t MSZ = 500;    // refined parameters
constexpr int32_t NORD = 6;     // satellite order
constexpr int32_t MAPA = 5000;  // rows of the cycle table
constexpr int32_t NEZ = 200;    // calibration points of a scale file
constexpr int32_t MERGED = 2000;  // entries of a merged intensity list

}  // namespace korvan
