// What the reflection generators share: the reach of the index loops, which
// the reflection code bounds, and the Bragg angle of an entry.
#pragma once

#include <cstdint>

namespace korvan {

// The largest index magnitude the reflection code holds.
constexpr int32_t MAXIDX = 127;
// The largest satellite order the reflection code holds.
constexpr int32_t MAXSAT = 7;

// True when X truncated toward zero is an index the code holds (false for
// a non-number).
bool idx_fits(float X);

// Stops the run: the index loops would reach beyond what the reflection
// code holds.
[[noreturn]] void idx_stop();

// The Bragg angle for the wavelength RL and 1/d^2 HH: false when sin^2 theta
// is 1 or more, is 0 (the origin, which is no reflection) or is no number,
// or 2-theta lies outside TMI..TMA (degrees).
bool bragg_angle(float RL, float HH, float TMI, float TMA, float& TH);

}  // namespace korvan
