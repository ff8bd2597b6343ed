// Numerical constants of the program, each written once.  Products such as
// x * PI / 180 are written out where they are used: a precomputed factor
// would round differently in the last bit.
#pragma once

namespace korvan {

constexpr float PI = 3.1415927F;
constexpr float TWO_PI = 6.2831855F;
constexpr float PI4 = 0.78539819F;          // pi / 4
constexpr float RAD_DEG = 57.29578F;        // degrees per radian
constexpr float DEG_RAD = 0.017453292F;     // radians per degree
constexpr float TTH_DEG = 114.59155F;       // theta in radians to 2-theta in degrees
constexpr float DEG_TTH = 0.0087266462F;    // 2-theta in degrees to theta in radians
constexpr float HALF_RAD_DEG = 28.647888F;  // 90 / pi: half the degrees per radian
// The synchrotron analyser's default angle: sin theta per Angstrom of
// wavelength (2 arcsin of it times the wavelength, in degrees, is the angle).
constexpr float ANALYSER_SIN = 0.15373F;

}  // namespace korvan
