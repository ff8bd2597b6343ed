// The measured pattern: reading a diffraction data file in the DAT, DUO or
// NEU format into the parallel point arrays THE, OBS, GEW, BAC.
#pragma once

#include <cstdint>

#include "textio/farray.h"
#include "textio/limits.h"
#include "textio/text.h"

namespace korvan {

// Opens DATFILE on unit KE, echoes its title lines, finds the header line
// (tag, -, first angle, step, last angle, temperature, -, -), reads the data
// section in the format of the tag into at most IDZ points, closes the file
// and prints the step width, temperature, first and last angle and the
// number of points.  With THMAX > 0 on entry only points from THMIN to THMAX
// are kept; on return THMIN and THMAX are the first and last angle kept.
// More points in the range than IDZ stop the run, naming the first that
// does not fit and the LIM line (with the other capacities of CAP) that
// would hold them all.  Every failure stops the run.
void DATINP(int32_t KE, int32_t IDZ, const Text<80>& DATFILE, float& THMIN, float& THMAX, float& STEP,
            float& TEMP, int32_t& IZAHL, V1<float> THE, V1<float> OBS, V1<float> GEW, V1<float> BAC,
            const Capacities& CAP = Capacities{});

// DAT data section: records of angle, count, standard deviation and
// background, read free-format to the end of the file.  IZAHL returns the
// number of points kept.
void DATEIN(int32_t KE, int32_t IDZ, float THMIN, float THMAX, int32_t& IZAHL, V1<float> OBS, V1<float> GEW,
            V1<float> BAC, V1<float> THE, const Capacities& CAP = Capacities{});

// DUO data section: IZAHL counts (on entry) eight to a line, 8(F7.0, 1X),
// the angle of value K being (K - 1) * STEP + BLA.  IZAHL returns the number
// of points kept.
void DUOEIN(int32_t KE, int32_t IDZ, float THMIN, float THMAX, float BLA, float STEP, int32_t& IZAHL,
            V1<float> OBS, V1<float> GEW, V1<float> THE, const Capacities& CAP = Capacities{});

// NEU data section: IZAHL pairs of counter number and count (on entry), ten
// to a line, 10(I2, F6.0), angles as for DUOEIN.
void GREEIN(int32_t KE, int32_t IDZ, float THMIN, float THMAX, float BLA, float STEP, int32_t& IZAHL,
            V1<float> OBS, V1<float> GEW, V1<float> THE, const Capacities& CAP = Capacities{});

// The range selection of the three readers for the angle X: 0 keep the
// point, 1 skip it, 2 end the reading (X above THMAX).  Selection is on only
// when THMAX > 0.
int32_t range_sel(float X, float THMIN, float THMAX);

}  // namespace korvan
