// Numerical constants of the program, each written once.  Products such as
// x * PI / 180 are written out where they are used: a precomputed factor
// would round differently in the last bit.
#pragma once

namespace korvan {

constexpr float PI = 3.1415927F;
constexpr float RAD_DEG = 57.29578F;        // degrees per radian
constexpr float TTH_DEG = 114.59155F;       // theta in radians to 2-theta in degrees
constexpr float DEG_TTH = 0.0087266462F;    // 2-theta in degrees to theta in radians
constexpr float HALF_RAD_DEG = 28.647888F;  // 90 / pi: half the degrees per radian

}  // namespace korvan
