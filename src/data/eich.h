// Calibration of the 2-theta scale: against the pairs of reference and
// observed angles of a scale file, or by the lattice constant of a silicon
// standard at the measuring temperature.
#pragma once

#include <cstdint>

#include "textio/farray.h"
#include "textio/text.h"

namespace korvan {

// Reads EICHFILE on unit KE: a title line into TITLE, then pairs of
// reference and observed angle into TH_CAL, TH_OBS (NEICH of at most IRS),
// and prints their number.  More than IRS pairs, or observed angles that
// do not strictly ascend, stop the run.
void EICHINP(int32_t KE, const Text<80>& EICHFILE, Text<70>& TITLE, V1<float> TH_OBS, V1<float> TH_CAL,
             int32_t& NEICH, int32_t IRS);

// Maps every measured angle THE(1..IZAHL) and both limits of every excluded
// region EXCL(2, 1..IEXCL) through the piecewise-linear correction that the
// pairs define (one pair: a constant shift; none: a warning, nothing changed).
void EICH(V1<const float> TH_OBS, V1<const float> TH_CAL, int32_t NEICH, int32_t IRS, V2<float> EXCL, int32_t IEXCL,
          int32_t IEZ, V1<float> THE, int32_t IZAHL, int32_t IDZ);

// The silicon lattice constant in angstrom at TEMP kelvin: interpolated in a
// table below 180 K, from the expansion law from 180 to 1500 K; outside that
// a message and 5.4309.
float SILAT(float TEMP);

// The straight line through (X1, Y1) and (X2, Y2) at X.
float YSKAL(float Y1, float Y2, float X1, float X2, float X);

}  // namespace korvan
