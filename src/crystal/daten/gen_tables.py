#!/usr/bin/python3
"""Writes the built-in space-group tables (sym_tri.cpp ... sym_kub.cpp).

Run with Debian's python3 (it needs python3-gemmi):

    /usr/bin/python3 src/crystal/daten/gen_tables.py

gemmi gives the operator set of each setting (its Hall symbol).  gemmi's own
order of the operators is not the order of the International Tables, so the
order is rebuilt here: the Tables list the general position along the
generating sequence of the point group (each new generator g multiplies the
operators listed so far, g applied last), so the point-group operations of a
setting follow from its generators below; each takes the translation of
gemmi's operator with that rotation.  For a group with the inversion centre
at the origin (ICE = 2) only the first half, the operators before the
inversion, are kept.  Centring translations are left out (gemmi keeps them
apart already).

Each operator is packed as in the program's code array (base-8 fields, see
symtab.h); the first code of an entry also carries the Laue class and ICE.
"""
import os
import re
import sys
from fractions import Fraction

import gemmi

HERE = os.path.dirname(os.path.abspath(__file__))

KEYS_FILE = os.path.join(HERE, "keys.txt")


def read_keys(path):
    """The table keys of keys.txt: system tag -> its key lines in table order."""
    keys, tag = {}, None
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            m = re.fullmatch(r"\[(\w+)\]", line.strip())
            if m:
                tag = m.group(1)
                keys[tag] = []
            else:
                keys[tag].append(line)
    return keys


KEYS = read_keys(KEYS_FILE)

SYSTEMS = [  # tag, file, key width, codes per entry (IMAXS), C++ names
    ("TRI", "sym_tri.cpp", 13, 2, "TRI", "ITRI", "triclinic"),
    ("MON", "sym_mon.cpp", 13, 4, "MON", "IMON", "monoclinic"),
    ("ORT", "sym_ort.cpp", 14, 8, "ORT", "IORT", "orthorhombic"),
    ("TET", "sym_tet.cpp", 14, 16, "TET", "ITET", "tetragonal"),
    ("RHO", "sym_rho.cpp", 14, 12, "RHO", "IRHO", "trigonal"),
    ("HEX", "sym_hex.cpp", 13, 24, "HEX", "IHEX", "hexagonal"),
    ("KUB", "sym_kub.cpp", 14, 48, "KUB", "IKUB", "cubic"),
]


# --- rotations as x,y,z texts -------------------------------------------

def parse_rot(text):
    rows = []
    for part in text.split(","):
        row = [0, 0, 0]
        for sign, var in re.findall(r"([+-]?)([xyz])", part):
            row["xyz".index(var)] = -1 if sign == "-" else 1
        rows.append(tuple(row))
    return tuple(rows)


def rot_text(r):
    out = []
    for row in r:
        s = ""
        for c, v in zip(row, "xyz"):
            if c == 1:
                s += ("+" if s else "") + v
            elif c == -1:
                s += "-" + v
        out.append(s)
    return ",".join(out)


def mul(a, b):  # a after b
    return tuple(tuple(sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)) for i in range(3))


I3 = parse_rot("x,y,z")


def power_order(g):
    n, p = 1, g
    while p != I3:
        p = mul(g, p)
        n += 1
    return n


def generate(gens):
    """Point-group rotations in the order of the generating sequence."""
    ops = [I3]
    for gt in gens:
        g = parse_rot(gt)
        new = list(ops)
        p = g
        for _ in range(power_order(g) - 1):
            if p in ops:
                break
            new += [mul(p, o) for o in ops]
            p = mul(g, p)
        ops = new
    assert len(set(ops)) == len(ops), gens
    return ops


# Generators per point group and orientation.
INV = "-x,-y,-z"
HEX3 = "-y,x-y,z"      # 3+ along c, hexagonal axes
RHO3 = "z,x,y"         # 3+ along [111]: rhombohedral axes and cubic
# On rhombohedral axes the program begins the two-folds of 32 (and the
# mirrors of 3m) with -y,-x,-z (y,x,z); the International Tables begin with
# -z,-y,-x (z,y,x).  The set is the same either way.
RHO2 = "-y,-x,-z"
RHOM = "y,x,z"


def point_group(tag, p1, p2, p3, mark):
    """Generators and Laue class number of the setting a key names."""
    def slash(p):
        return "/" in p

    def digit(p):
        return p[:1].isdigit()

    if tag == "TRI":
        return ([INV], 1) if p1 == "1B" else ([], 1)
    if tag == "MON":
        axis_b = p2 != "1"
        s = p2 if axis_b else p3
        two, mir = ("-x,y,-z", "x,-y,z") if axis_b else ("-x,-y,z", "x,y,-z")
        laue = 12 if axis_b else 2
        if slash(s):
            return [two, INV], laue
        return ([two] if digit(s) else [mir]), laue
    if tag == "ORT":
        if any(slash(p) for p in (p1, p2, p3)):
            return ["-x,-y,z", "-x,y,-z", INV], 3
        if all(digit(p) for p in (p1, p2, p3)):
            return ["-x,-y,z", "-x,y,-z"], 3
        assert digit(p3)
        return ["-x,-y,z", "x,-y,z"], 3
    if tag == "TET":
        if p1 == "4B":
            if not p2:
                return ["-x,-y,z", "y,-x,-z"], 4
            if digit(p2):
                return ["-x,-y,z", "y,-x,-z", "-x,y,-z"], 5
            return ["-x,-y,z", "y,-x,-z", "x,-y,z"], 5
        four = ["-x,-y,z", "-y,x,z"]
        if slash(p1):
            return (four + [INV], 4) if not p2 else (four + ["-x,y,-z", INV], 5)
        if not p2:
            return four, 4
        return four + (["-x,y,-z"] if digit(p2) else ["x,-y,z"]), 5
    if tag == "RHO":
        bar = p1 == "3B"
        if mark == "R":
            if not p2:
                return ([RHO3, INV] if bar else [RHO3]), 13
            if bar:
                return [RHO3, RHO2, INV], 14
            return [RHO3, RHO2 if digit(p2) else RHOM], 14
        if not p2 and not p3:
            return ([HEX3, INV] if bar else [HEX3]), 6
        if p2 == "1":   # 3 1 2 orientation
            g, laue = ("-y,-x,-z" if digit(p3) else "y,x,z"), 15
        else:           # 3 2 1 orientation
            g, laue = ("y,x,-z" if digit(p2) else "-y,-x,z"), 7
        if bar:
            return [HEX3, g, INV], laue
        return [HEX3, g], laue
    if tag == "HEX":
        if p1 == "6B":
            if not p2:
                return [HEX3, "x,y,-z"], 8
            if digit(p2):
                return [HEX3, "x,y,-z", "y,x,-z"], 9
            return [HEX3, "x,y,-z", "-y,-x,z"], 9
        six = [HEX3, "-x,-y,z"]
        if slash(p1):
            return (six + [INV], 8) if not p2 else (six + ["y,x,-z", INV], 9)
        if not p2:
            return six, 8
        return six + (["y,x,-z"] if digit(p2) else ["-y,-x,z"]), 9
    if tag == "KUB":
        base = ["-x,-y,z", "-x,y,-z", RHO3]
        if not p3:
            return (base + [INV], 10) if slash(p1) else (base, 10)
        if p1 == "4B":
            return base + ["y,x,z"], 11
        if slash(p1):
            return base + ["y,x,-z", INV], 11
        return base + ["y,x,-z"], 11
    raise ValueError(tag)


# --- gemmi names ------------------------------------------------------------

def gemmi_name(tag, cen, pos, mark):
    words = []
    for i, p in enumerate(pos):
        if not p:
            continue
        if tag not in ("TRI", "MON") and "/" in p and not (i == 0 and tag in ("TET", "HEX")):
            p = p.split("/")[1]
        m = re.fullmatch(r"(\d)B", p)
        words.append("-" + m.group(1) if m else p.lower())
    name = cen + " " + " ".join(words)
    if mark:
        name += ":" + mark
    return name


# --- packing ------------------------------------------------------------------

def pack(rot, tran, first, laue, ice):
    ll = [0, 0, 0, 0]
    for i, row in enumerate(rot):
        if row in ((1, -1, 0), (-1, 1, 0)):
            assert ll[0] == 0
            ll[0] = (i + 1) * row[0]
        else:
            nz = [j for j in range(3) if row[j]]
            assert len(nz) == 1
            ll[i + 1] = (nz[0] + 1) * row[nz[0]]
    assert ll[0] in (-2, -1, 0, 1, 2)
    fr = [Fraction(t, 24) for t in tran]
    den = 1
    for f in fr:
        den = den * f.denominator // gcd(den, f.denominator)
    nn = 0 if all(f == 0 for f in fr) else den
    num = [int(f * nn) for f in fr]
    assert nn in (0, 2, 3, 4, 6) and all(0 <= n < max(nn, 1) for n in num)
    code = 0
    for v, place in zip(ll, (8**7, 8**6, 8**5, 8**4)):
        code += (v + 4) * place
    code += nn * 512 + num[0] * 64 + num[1] * 8 + num[2]
    if first:
        code += laue * 8**9 + ice * 8**8
    return code


def gcd(a, b):
    while b:
        a, b = b, a % b
    return a


def tran_text(rot, tran):
    parts = rot_text(rot).split(",")
    out = []
    for p, t in zip(parts, tran):
        f = Fraction(t, 24)
        out.append(p + ("+%s" % f if f else ""))
    return ",".join(out)


def mod24(v):
    return tuple(x % 24 for x in v)


def analyse(tag, comma):
    f = comma.split(",")
    cen, pos = f[0], (f[1:4] + ["", "", ""])[:3]
    mark = f[4] if len(f) > 4 else ""
    gens, laue = point_group(tag, *pos, mark)
    rots = generate(gens)
    sg = gemmi.find_spacegroup_by_name(gemmi_name(tag, cen, pos, mark))
    assert sg is not None, comma
    ops = sg.operations()
    cens = [mod24(c) for c in ops.cen_ops]
    by_rot = {}
    for op in ops.sym_ops:
        by_rot[tuple(tuple(r // op.DEN for r in row) for row in op.rot)] = mod24(op.tran)
    assert set(by_rot) == set(rots), comma
    minv = parse_rot(INV)
    ice = 1
    if minv in by_rot:
        t = by_rot[minv]
        if any(mod24(tuple(a - b for a, b in zip(t, c))) == (0, 0, 0) for c in cens):
            ice = 2
    if ice == 2:
        assert rots.index(minv) == len(rots) // 2
        rots = rots[: len(rots) // 2]
    listed = [(r, by_rot[r]) for r in rots]
    return cen, pos, mark, laue, ice, listed, sg


def main():
    total = 0
    for tag, fname, width, imaxs, kname, cname, sysname in SYSTEMS:
        rows = []
        for line in KEYS[tag]:
            comma, laue_l, ice_l, n_l = line.split()
            cen, pos, mark, laue, ice, listed, sg = analyse(tag, comma)
            if (laue, ice, len(listed)) != (int(laue_l), int(ice_l), int(n_l)):
                sys.exit("%s: got %s/%s/%s" % (comma, laue, ice, len(listed)))
            key = cen + "".join(p.ljust(4) for p in pos) + (mark.ljust(1) if width == 14 else "")
            assert len(key) == width
            codes = [pack(r, t, i == 0, laue, ice) for i, (r, t) in enumerate(listed)]
            rows.append((key, codes, [tran_text(r, t) for r, t in listed], sg.xhm()))
        total += len(rows)
        write_table(fname, tag, width, imaxs, kname, cname, sysname, rows)
    print("%d keys written" % total)


def write_table(fname, tag, width, imaxs, kname, cname, sysname, rows):
    out = []
    out.append("// The %s space-group table: %d keys." % (sysname, len(rows)))
    out.append("// Written by gen_tables.py from gemmi's operator sets in the order of the")
    out.append("// International Tables; each code is octal, one digit per field (symtab.h).")
    out.append("#include \"crystal/daten/symtab.h\"")
    out.append("")
    out.append("namespace korvan {")
    out.append("")
    out.append("const SymRow %s[%d] = {" % (kname, len(rows)))
    for key, codes, texts, xhm in rows:
        out.append("    // %s: %s" % (xhm, "; ".join(texts)))
        cs = ", ".join("0%o" % c for c in codes)
        out.append("    {\"%s\", {%s}}," % (key, cs))
    out.append("};")
    out.append("")
    out.append("const SymTable %s_TABLE = {\"%s\", %d, %d, %d, %s};" % (kname, tag, len(rows), width, imaxs, kname))
    out.append("")
    out.append("}  // namespace korvan")
    with open(os.path.join(HERE, fname), "w") as fh:
        fh.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
