// The triclinic space-group table: 2 keys.
// Written by gen_tables.py from gemmi's operator sets in the order of the
// International Tables; each code is octal, one digit per field (symtab.h).
#include "crystal/daten/symtab.h"

namespace korvan {

const SymRow TRI[2] = {
    // P 1: x,y,z
    {"P1           ", {01145670000}},
    // P -1: x,y,z
    {"P1B          ", {01245670000}},
};

const SymTable TRI_TABLE = {"TRI", 2, 13, 2, TRI};

}  // namespace korvan
