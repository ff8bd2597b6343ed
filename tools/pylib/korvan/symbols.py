"""Space-group symbols and Laue classes of the INPUT file.

The Laue classes 1 to 15 (crystal system, symbol, generators of the rotation
group), the SHELX lattice numbers of the centring letters, the Patterson
symmetry of a class and centring, and a space-group symbol of the SPG line
(written with commas, as I,41/A,2/M,2/D,2) turned into the usual short
Hermann-Mauguin notation (I 41/a m d:2), as korvan-export writes them.
"""


# Laue classes 1 to 15 of the INPUT file: crystal system, Laue class symbol,
# generators of the rotation group (the inversion completes the Laue group).
LAUE = {
    1: ("triclinic", "-1", []),
    2: ("monoclinic", "2/m", ["-x,-y,z"]),
    3: ("orthorhombic", "mmm", ["-x,-y,z", "-x,y,-z"]),
    4: ("tetragonal", "4/m", ["-y,x,z"]),
    5: ("tetragonal", "4/mmm", ["-y,x,z", "-x,y,-z"]),
    6: ("trigonal", "-3", ["-y,x-y,z"]),
    7: ("trigonal", "-3m", ["-y,x-y,z", "x-y,-y,-z"]),
    8: ("hexagonal", "6/m", ["x-y,x,z"]),
    9: ("hexagonal", "6/mmm", ["x-y,x,z", "y,x,-z"]),
    10: ("cubic", "m-3", ["-x,-y,z", "-x,y,-z", "z,x,y"]),
    11: ("cubic", "m-3m", ["-y,x,z", "-x,y,-z", "z,x,y"]),
    12: ("monoclinic", "2/m", ["-x,y,-z"]),
    13: ("trigonal", "-3", ["z,x,y"]),
    14: ("trigonal", "-3m", ["z,x,y", "-y,-x,-z"]),
    15: ("trigonal", "-3m", ["-y,x-y,z", "-y,-x,-z"]),
}
# SHELX lattice numbers of the centring letters.
LATT = {"P": 1, "I": 2, "R": 3, "F": 4, "A": 5, "B": 6, "C": 7}


def parse_op(op):
    """Rotation part of an x,y,z operator as a 3x3 integer matrix."""
    rows = []
    for part in op.split(","):
        row = [0, 0, 0]
        sign = 1
        for ch in part:
            if ch == "-":
                sign = -1
            elif ch == "+":
                sign = 1
            elif ch in "xyz":
                row["xyz".index(ch)] += sign
                sign = 1
        rows.append(tuple(row))
    return tuple(rows)


def mat_mul(a, b):
    return tuple(tuple(sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)) for i in range(3))


def op_text(m):
    parts = []
    for row in m:
        s = ""
        for c, ch in zip(row, "XYZ"):
            if c == 1:
                s += ("+" if s else "") + ch
            elif c == -1:
                s += "-" + ch
            elif c != 0:
                s += ("+" if c > 0 and s else "") + f"{c}{ch}"
        parts.append(s or "0")
    return ",".join(parts)


def rotation_group(laue):
    ident = ((1, 0, 0), (0, 1, 0), (0, 0, 1))
    gens = [parse_op(g) for g in LAUE[laue][2]]
    group = [ident]
    changed = True
    while changed:
        changed = False
        for a in list(group):
            for g in gens:
                p = mat_mul(a, g)
                if p not in group:
                    group.append(p)
                    changed = True
    return group


PATTERSON = {
    1: "-1", 2: "1 1 2/m", 3: "m m m", 4: "4/m", 5: "4/m m m", 6: "-3", 7: "-3 m 1",
    8: "6/m", 9: "6/m m m", 10: "m -3", 11: "m -3 m", 12: "1 2/m 1", 13: "-3", 14: "-3 m", 15: "-3 1 m",
}
# Centrings that a Laue class takes (others give no Patterson symbol).
CENTRINGS = {
    1: "P", 2: "PABI", 3: "PABCIF", 4: "PI", 5: "PI", 6: "PR", 7: "PR", 8: "P", 9: "P",
    10: "PIF", 11: "PIF", 12: "PACI", 13: "P", 14: "P", 15: "P",
}


def patterson_name(centring, laue):
    """The Patterson symmetry (centring and Laue class) of the intensities,
    or None for a centring the class does not take."""
    if centring not in CENTRINGS[laue]:
        return None
    sym = PATTERSON[laue]
    if centring == "R":
        return "R " + ("-3" if laue == 6 else "-3 m") + ":H"
    if laue in (13, 14):
        return "R " + sym + ":R"
    return centring + " " + sym


def split_symbol(text):
    """Centring, three position fields and setting mark of a symbol written
    with commas (P,1,21/C,1); None when it has fewer than three commas."""
    t = "".join(text.split())
    parts = t.split(",")
    if len(parts) < 4:
        return None
    cen = parts[0][:1]
    f = [parts[1][:4], parts[2][:4], parts[3][:4]]
    mark = parts[4][:1] if len(parts) > 4 else ""
    return cen, f, mark


def symbol_laue(f, mark):
    """Laue class of a symbol from its position fields."""
    if f[1].startswith("3"):
        return 11 if f[2] else 10
    if f[0].startswith("4"):
        return 5 if f[1] else 4
    if f[0].startswith("6"):
        return 9 if f[1] else 8
    if f[0].startswith("3"):
        if not f[1]:
            return 13 if mark == "R" else 6
        if f[1] == "1":
            return 15
        return 14 if mark == "R" else 7
    if f[0].startswith("1") and not f[1]:
        return 1
    if any(x.startswith("1") for x in f):
        return 12 if f[1] != "1" else 2
    return 3


def position_text(field, short):
    """One position of a symbol in the usual notation: 3B is -3, letters in
    lower case; SHORT keeps only what follows a slash."""
    if short and "/" in field:
        field = field.split("/", 1)[1]
    out = ""
    i = 0
    while i < len(field):
        c = field[i]
        if c.isdigit():
            j = i
            while j < len(field) and field[j].isdigit():
                j += 1
            digits = field[i:j]
            if j < len(field) and field[j] == "B":
                out += "-" + digits
                j += 1
            else:
                out += digits
            i = j
        else:
            out += c if c == "/" else c.lower()
            i += 1
    return out


def hm_name(spg):
    """(centring letter, Laue class, short Hermann-Mauguin symbol) of a space
    group written with commas, or None when the text is not such a symbol."""
    sp = split_symbol(spg)
    if sp is None:
        return None
    cen, f, mark = sp
    if cen not in LATT or not f[0]:
        return None
    laue = symbol_laue(f, mark)
    system = LAUE[laue][0]
    fields = []
    for k, x in enumerate(f):
        if not x:
            continue
        # The short symbol: in the orthorhombic and cubic systems every
        # position, elsewhere all but the first, keeps only its plane.
        short = system in ("orthorhombic", "cubic") and (system != "cubic" or k != 1)
        short = short or (system in ("tetragonal", "hexagonal", "trigonal") and k > 0)
        fields.append(position_text(x, short))
    name = cen + " " + " ".join(fields)
    if system == "trigonal" and cen == "R":
        name += ":" + (mark or "H")
    elif mark == "2" and system in ("orthorhombic", "tetragonal", "cubic"):
        name += ":2"
    if cen == "R" and mark == "R":
        cen = "P"
    return cen, laue, name
