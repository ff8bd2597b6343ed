// korvan-import: the wavelengths of a measurement from an instrument
// parameter file, for data files that do not carry them (GSAS powder data).
#pragma once

#include <string>

namespace korvan_import {

struct InstrumentWavelengths {
    std::string wavelength1, wavelength2, ratio;  // as the file gives them; wavelength2 and ratio may be empty
    bool neutron = false;                         // the file says neutrons
};

// The wavelengths of bank BANK in FILE, either
// - a GSAS instrument parameter file (.prm, .ins, .inst): the ICONS record
//   of the bank, "INS  1 ICONS  lambda1 lambda2 zero (unused) polarisation
//   type ratio", and its HTYPE record (PNC...: neutrons); a file with the
//   ICONS record of one bank only serves any bank;
// - a GSAS-II instrument parameter file (.instprm): the KEY:VALUE lines
//   Lam, or Lam1, Lam2 and I(L2)/I(L1), and Type (PNC: neutrons).
// Throws ImportError naming the file (and line) when it has no wavelength.
InstrumentWavelengths read_instrument_file(const std::string& file, int bank);

}  // namespace korvan_import
