// The capacities of a run.  The points, reflections, parameters and phases
// (and with them the rows of the cycle table and the entries of a merged
// intensity list) are those of `limits` unless the INPUT file raises them
// for its run; the others are fixed.
#pragma once

#include <cstdint>

namespace korvan {

namespace limits {

// A run's capacities without a raise: the values the banner prints.
constexpr int32_t LPHASE = 3;     // phases
constexpr int32_t IRS = 1000;     // reflections of all phases together
constexpr int32_t IDZ = 10000;    // measured points
constexpr int32_t MSZ = 500;      // refined parameters
constexpr int32_t MAPA = 5000;    // rows of the cycle table
constexpr int32_t MERGED = 2000;  // entries of a merged intensity list: merged_capacity(IRS)

// Fixed for every run.
constexpr int32_t IBZ = 100;  // background points of a background file
constexpr int32_t IEZ = 30;   // excluded 2-theta regions
constexpr int32_t NORD = 6;   // satellite order
constexpr int32_t NEZ = 200;  // calibration points of a scale file

// The largest capacities a run may ask for (docs/lim.md gives the memory they
// take).
constexpr int32_t MAX_LPHASE = 9;
constexpr int32_t MAX_IRS = 20000;
constexpr int32_t MAX_IDZ = 1000000;
constexpr int32_t MAX_MSZ = 20000;

}  // namespace limits

// The entries of a merged intensity list: the reflections of a phase and as
// many again kept from the file before.
constexpr int32_t merged_capacity(int32_t IRS) { return 2 * IRS; }

// The capacities in force for one run.
struct Capacities {
    int32_t LPHASE = limits::LPHASE;
    int32_t IRS = limits::IRS;
    int32_t IDZ = limits::IDZ;
    int32_t MSZ = limits::MSZ;
    int32_t MAPA = limits::MAPA;
    bool raised = false;  // set by the INPUT file's LIM line, not the values above
};

// The rows of the cycle table a cycle of NPAR3 refined parameter slots
// fills: three per slot and the agreement factors.
constexpr int64_t cycle_rows(int64_t NSLOTS) { return 3 * NSLOTS + 10; }

}  // namespace korvan
