"""Reads a CIF of extracted intensities with gemmi and prints what it found,
one item a line, for the tests to compare:
  cell a b c alpha beta gamma
  wavelength w
  spacegroup NUMBER LAUE CENTRING     (from the Hermann-Mauguin name; "none" without one)
  patterson LAUE CENTRING CENTRIC     ("none" without a Patterson name)
  refl h k l F2 sigma d d_from_cell
Argument: the CIF file."""
import sys

import gemmi

doc = gemmi.cif.read(sys.argv[1])
block = doc.sole_block()
st = gemmi.make_small_structure_from_block(block)
c = st.cell
print("cell", c.a, c.b, c.c, c.alpha, c.beta, c.gamma)
print("wavelength", st.wavelength)
if st.spacegroup_hm:
    sg = gemmi.find_spacegroup_by_name(st.spacegroup_hm)
    print("spacegroup", sg.number, sg.laue_str(), sg.centring_type())
else:
    print("spacegroup none")
pat = block.find_value("_space_group_Patterson_name_H-M")
if pat:
    psg = gemmi.find_spacegroup_by_name(gemmi.cif.as_string(pat))
    print("patterson", psg.laue_str(), psg.centring_type(), int(psg.is_centrosymmetric()))
else:
    print("patterson none")
table = block.find(["_refln_index_h", "_refln_index_k", "_refln_index_l", "_refln_F_squared_meas",
                    "_refln_F_squared_sigma", "_refln_d_spacing"])
for row in table:
    h, k, l = (int(row[i]) for i in range(3))
    print("refl", h, k, l, gemmi.cif.as_number(row[3]), gemmi.cif.as_number(row[4]),
          gemmi.cif.as_number(row[5]), c.calculate_d([h, k, l]))
