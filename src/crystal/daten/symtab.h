// The built-in space-group tables, one per crystal system.
//
// A row holds a key and the packed operators of that space group.  Key
// layout (1-based): 1 centring letter P, A, B, C, I, F or R; 2-5, 6-9, 10-13
// the three positions of the symbol, left-justified; 14 (tables of width 14
// only) the setting mark: "2" for origin choice 2, "H" or "R" for hexagonal
// or rhombohedral axes of an R lattice.
//
// Each operator is one code, best read in octal, one digit per field from the
// left: LL(0)+4, LL(1)+4, LL(2)+4, LL(3)+4 (the rotation, see MATRIX), the
// common denominator of the translation (0 for none) and its three
// numerators.  The first code of a row carries two more leading fields: the
// Laue class (it may take two octal digits) and ICE (2: the inversion at the
// origin belongs to the group and only the operators before it are listed).
// Unused slots are 0.  Centring translations are never listed.
#pragma once

#include <cstdint>

namespace korvan {

struct SymRow {
    const char* KEY;
    int32_t CODE[48];
};

struct SymTable {
    const char* TAG;      // name in the unknown-group message
    int32_t NENT;         // number of rows
    int32_t WIDTH;        // key width, 13 or 14
    int32_t IMAXS;        // codes per row
    const SymRow* ROWS;
};

extern const SymTable TRI_TABLE;  // triclinic
extern const SymTable MON_TABLE;  // monoclinic
extern const SymTable ORT_TABLE;  // orthorhombic
extern const SymTable TET_TABLE;  // tetragonal
extern const SymTable RHO_TABLE;  // trigonal
extern const SymTable HEX_TABLE;  // hexagonal
extern const SymTable KUB_TABLE;  // cubic

}  // namespace korvan
