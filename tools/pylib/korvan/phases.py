"""Phases for a starting INPUT file: a CIF file or a name, a Hermann-Mauguin
symbol and a cell, turned into what a phase block of korvan holds.

korvan knows a space group by a key of its built-in table, written with
commas (P,21/N,21/M,21/A for P n m a; R,3B,,,H for R -3 on hexagonal axes);
the key gives the Laue class number and the centring letter of the PHS line.
Here a group read with gemmi (from the CIF's operators, its Hall symbol or
its Hermann-Mauguin symbol) is matched with the table's key of the same
operators.  A setting the table does not hold (P c m n, say) is turned into
the reference setting of its group, the cell with it, when the table holds
that one.
"""

import dataclasses
import os
import re

from . import atomic
from .errors import InputError

try:
    import gemmi
except ImportError:  # reported when a phase is asked for
    gemmi = None


class PhaseError(Exception):
    """A phase that cannot be turned into a phase block, with the reason."""


# The keys of the program's space-group tables (src/crystal/daten/keys.txt,
# copied beside this module in the build tree and where installed): the
# comma form of each symbol with its Laue class, system by system.
KEYS_FILE = "keys.txt"


def _keys_path():
    return _data_path(KEYS_FILE)


# The Laue classes of the program, by number.
LAUE_NAMES = {1: "1bar", 2: "2/m (C)", 3: "mmm", 4: "4/m", 5: "4/mmm", 6: "3bar", 7: "3bar m 1", 8: "6/m",
              9: "6/mmm", 10: "m3", 11: "m3m", 12: "2/m (B)", 13: "3bar (R)", 14: "3bar m (R)", 15: "3bar 1 m"}

# The cell of each Laue class (src/crystal/daten/cells.txt, the program's
# one table of it, copied beside this module like the keys): whether the
# class leaves a, b, c, alpha, beta and gamma free ("1"), fixes them ("0")
# or makes them the same as another ("=N").
CELLS_FILE = "cells.txt"
_CELLS = None


def _data_path(name):
    here = os.path.dirname(os.path.abspath(__file__))
    for p in (os.path.join(here, name), os.path.join(here, "..", "..", "..", "src", "crystal", "daten", name)):
        if os.path.isfile(p):
            return p
    raise PhaseError(f"the table {name} is not beside {here}")


def laue_cells():
    """Laue class -> its six words of cells.txt ("1", "0" or "=N")."""
    global _CELLS
    if _CELLS is None:
        cells = {}
        with open(_data_path(CELLS_FILE), encoding="ascii") as f:
            for line in f:
                w = line.split()
                if w and not w[0].startswith("#"):
                    cells[int(w[0])] = w[1:7]
        _CELLS = cells
    return _CELLS


def cell_codes(laue):
    """The six cell codes (a*, b*, c*, alpha*, beta*, gamma* of a PAR line)
    of Laue class LAUE: 1 for what the class leaves free or makes the same
    as another (korvan ties those), 0 for what it fixes."""
    words = laue_cells().get(laue, ["1"] * 6)
    return " ".join("0" if w == "0" else "1" for w in words)


@dataclasses.dataclass
class Key:
    system: str      # TRI, MON, ORT, TET, RHO, HEX, KUB
    symbol: str      # comma form, as the SPG line holds it
    laue: int        # Laue class number 1 to 15


@dataclasses.dataclass
class Phase:
    name: str        # up to 4 characters, no blanks
    symbol: str      # the SPG line's symbol
    centring: str    # the PHS line's extinction letter (P for R on rhombohedral axes)
    laue: int        # the Laue class number
    cell: tuple      # a, b, c, alpha, beta, gamma
    hm: str          # the group in gemmi's extended Hermann-Mauguin notation
    source: str      # where the phase came from, for the comment lines
    notes: list = dataclasses.field(default_factory=list)
    given: str = ""  # the name as --phase gave it ("" for a CIF file's)


_KEYS = None


def table_keys():
    """Every key of the program's tables, in table order."""
    global _KEYS
    if _KEYS is None:
        keys, system = [], None
        with open(_keys_path(), encoding="ascii") as f:
            for line in f:
                s = line.strip()
                if not s or s.startswith("#"):
                    continue
                if s.startswith("["):
                    system = s.strip("[]")
                    continue
                w = s.split()
                keys.append(Key(system, w[0], int(w[1])))
        _KEYS = keys
    return list(_KEYS)


def gemmi_name(key):
    """gemmi's name of the group a table key selects (short symbol, with the
    setting: P n m a, R -3:H, P n n n:2)."""
    f = key.symbol.split(",")
    cen, pos = f[0], (f[1:4] + ["", "", ""])[:3]
    mark = f[4] if len(f) > 4 else ""
    words = []
    for i, p in enumerate(pos):
        if not p:
            continue
        if key.system not in ("TRI", "MON") and "/" in p and not (i == 0 and key.system in ("TET", "HEX")):
            p = p.split("/")[1]
        m = re.fullmatch(r"(\d)B", p)
        words.append("-" + m.group(1) if m else p.lower())
    name = cen + " " + " ".join(words)
    if mark:
        name += ":" + mark
    return name


_BY_XHM = None


def _need_gemmi():
    if gemmi is None:
        raise PhaseError("gemmi is not installed (Debian: python3-gemmi); phases need it")


def _index():
    """The table keys by gemmi's extended symbol of their group."""
    global _BY_XHM
    if _BY_XHM is None:
        _need_gemmi()
        _BY_XHM = {}
        for key in table_keys():
            sg = gemmi.find_spacegroup_by_name(gemmi_name(key))
            if sg is not None:
                _BY_XHM.setdefault(sg.xhm(), key)
    return _BY_XHM


def centring_letter(key):
    """The PHS line's letter: the key's centring, P for R on rhombohedral axes."""
    return "P" if key.symbol.endswith(",R") else key.symbol[0]


def known_symbols(laue, centring=None):
    """The table's symbols of a Laue class (and centring), for messages."""
    return [k.symbol for k in table_keys() if k.laue == laue and (centring is None or k.symbol[0] == centring)]


def key_of_group(sg):
    """The table key of a gemmi space group, or None."""
    return _index().get(sg.xhm())


def key_of_symbol(symbol):
    """The table key of a symbol in the comma form, or None."""
    want = symbol.replace(" ", "").upper()
    for k in table_keys():
        if k.symbol == want or (k.symbol.endswith(",") and k.symbol.rstrip(",") == want.rstrip(",")):
            return k
    return None


def _program_group(sg, cell, where):
    """(key, cell, notes) of a gemmi group and a cell, turning a setting the
    table does not hold into its reference setting."""
    notes = []
    key = key_of_group(sg)
    if key is None:
        ref = gemmi.find_spacegroup_by_number(sg.number)
        rkey = key_of_group(ref) if ref is not None else None
        if rkey is None:
            raise PhaseError(f"{where}: the space group {sg.xhm()} (No. {sg.number}) is not in korvan's table")
        old = cell
        cell = cell.changed_basis_backward(sg.basisop, False)
        notes.append(f"{sg.xhm()} is not a setting of korvan's table: turned into {ref.xhm()}, the cell "
                     f"{_cell_text(old)} into {_cell_text(cell)}")
        key = rkey
    return key, cell, notes


def _cell_text(c):
    p = c.parameters if hasattr(c, "parameters") else c
    return " ".join(f"{v:.6g}" for v in p)


def _short_name(text, fallback):
    """A phase name of up to four characters without blanks or commas."""
    t = re.sub(r"[^A-Za-z0-9]", "", text or "")
    if not t:
        t = re.sub(r"[^A-Za-z0-9]", "", fallback) or "Ph"
    return t[:4]


def _cif_number(text):
    if text is None:
        return None
    t = re.sub(r"\(.*\)", "", text.strip().strip("'\""))
    try:
        return float(t)
    except ValueError:
        return None


def _first(block, tags):
    for t in tags:
        v = block.find_value(t)
        if v is not None and v not in ("?", "."):
            return gemmi.cif.as_string(v)
    return None


def _block_group(block, where):
    ops = []
    for tag in ("_space_group_symop_operation_xyz", "_symmetry_equiv_pos_as_xyz", "_space_group_symop.operation_xyz"):
        col = block.find_values(tag)
        if len(col) > 0:
            ops = [gemmi.cif.as_string(v) for v in col]
            break
    if ops:
        try:
            go = gemmi.GroupOps([gemmi.Op(o) for o in ops])
            sg = gemmi.find_spacegroup_by_ops(go)
        except (RuntimeError, ValueError) as e:
            raise PhaseError(f"{where}: the symmetry operators cannot be read ({e})") from None
        if sg is None:
            raise PhaseError(f"{where}: the symmetry operators form no space group gemmi knows")
        return sg
    hall = _first(block, ["_space_group_name_Hall", "_symmetry_space_group_name_Hall"])
    if hall:
        try:
            sg = gemmi.find_spacegroup_by_ops(gemmi.symops_from_hall(hall))
        except (RuntimeError, ValueError):
            sg = None
        if sg is not None:
            return sg
    hm = _first(block, ["_space_group_name_H-M_alt", "_symmetry_space_group_name_H-M", "_space_group.name_H-M_full"])
    if hm:
        sg = gemmi.find_spacegroup_by_name(hm)
        if sg is not None:
            return sg
        raise PhaseError(f"{where}: the space group {hm!r} is not known to gemmi")
    num = _first(block, ["_space_group_IT_number", "_symmetry_Int_Tables_number"])
    if num and num.isdigit():
        sg = gemmi.find_spacegroup_by_number(int(num))
        if sg is not None:
            return sg
    raise PhaseError(f"{where}: no symmetry operators, Hall or Hermann-Mauguin symbol")


def from_cif(path, name=None):
    """The phase of a CIF file: its first data block with a cell."""
    _need_gemmi()
    # Only a regular file: gemmi would read a device or a pipe without end.
    try:
        atomic.check_regular(path, "CIF file")
    except InputError as e:
        raise PhaseError(str(e)) from None
    try:
        return _from_cif(path, name)
    except UnicodeDecodeError:
        # A value gemmi hands back holds a byte that is not UTF-8.
        raise PhaseError(_undecodable(path)) from None


def _undecodable(path):
    """The message for a CIF file whose text is not UTF-8: the line of the
    first byte that is not."""
    try:
        atomic.read_text(path, "CIF file", encoding="utf-8")
    except InputError as e:
        return f"{e}: CIF text is UTF-8"
    return f"{path}: the CIF file holds text that is not UTF-8"


def _from_cif(path, name):
    try:
        doc = gemmi.cif.read(path)
    except (RuntimeError, ValueError, OSError) as e:
        raise PhaseError(f"{path}: cannot be read as a CIF file ({e})") from None
    block = None
    for b in doc:
        if b.find_value("_cell_length_a") is not None:
            block = b
            break
    if block is None:
        raise PhaseError(f"{path}: no data block with a cell (_cell_length_a)")
    where = f"{path}, block {block.name}"
    vals = []
    for tag, default in (("_cell_length_a", None), ("_cell_length_b", None), ("_cell_length_c", None),
                         ("_cell_angle_alpha", 90.0), ("_cell_angle_beta", 90.0), ("_cell_angle_gamma", 90.0)):
        v = _cif_number(block.find_value(tag))
        if v is None:
            v = default
        if v is None and tag != "_cell_length_a":
            v = vals[0]
        if v is None or v <= 0:
            raise PhaseError(f"{where}: {tag} is missing or not a positive number")
        vals.append(v)
    sg = _block_group(block, where)
    cell = gemmi.UnitCell(*vals)
    key, cell, notes = _program_group(sg, cell, where)
    formula = _first(block, ["_chemical_formula_sum", "_chemical_formula_moiety"])
    nm = name or _short_name((formula or "").replace(" ", ""), block.name or os.path.basename(path))
    return _finish(nm, key, cell, sg if not notes else gemmi.find_spacegroup_by_number(sg.number),
                   f"{os.path.basename(path)} (block {block.name}, {sg.xhm()})", notes)


def _finish(name, key, cell, sg, source, notes):
    p = tuple(float(x) for x in cell.parameters)
    # Table symmetry: lengths and angles the class ties are made equal, as
    # the INPUT reader's cell check asks.
    p = list(p)
    if key.laue in (10, 11):
        p[1] = p[2] = p[0]
    if key.laue in (13, 14):
        p[1] = p[2] = p[0]
        p[4] = p[5] = p[3]
    if key.laue in (4, 5, 6, 7, 8, 9, 15):
        p[1] = p[0]
    if key.laue in (6, 7, 8, 9, 15):
        p[3], p[4], p[5] = 90.0, 90.0, 120.0
    if key.laue in (3, 4, 5, 10, 11):
        p[3] = p[4] = p[5] = 90.0
    if key.laue == 2:
        p[3] = p[4] = 90.0
    if key.laue == 12:
        p[3] = p[5] = 90.0
    return Phase(name, key.symbol, centring_letter(key), key.laue, tuple(p), sg.xhm(), source, notes)


def parse_phase_option(text):
    """A phase given as NAME:SYMBOL:a,b,c[,alpha,beta,gamma].  The symbol is
    Hermann-Mauguin (P63/mmc, F-43m, R-3:H) or the program's comma form;
    for a cubic group a alone, for a tetragonal, trigonal or hexagonal one
    a,c will do."""
    _need_gemmi()
    parts = text.split(":")
    if len(parts) == 4:   # a setting mark inside the symbol: R-3:H
        parts = [parts[0], parts[1] + ":" + parts[2], parts[3]]
    if len(parts) != 3 or not parts[0] or not parts[1] or not parts[2]:
        raise PhaseError(f"--phase {text}: wants NAME:SYMBOL:a,b,c[,alpha,beta,gamma]")
    name, symbol, celltext = parts
    try:
        nums = [float(x) for x in celltext.split(",")]
    except ValueError:
        raise PhaseError(f"--phase {text}: the cell {celltext!r} is not a list of numbers") from None
    if "," in symbol:
        key = key_of_symbol(symbol)
        if key is None:
            raise PhaseError(f"--phase {text}: the symbol {symbol} is not in korvan's table")
        sg = gemmi.find_spacegroup_by_name(gemmi_name(key))
    else:
        sg = gemmi.find_spacegroup_by_name(symbol.replace("_", ""))
        if sg is None:
            raise PhaseError(f"--phase {text}: the space group {symbol!r} is not known")
        key = None
    system = sg.crystal_system_str()
    rhomb = sg.xhm().endswith(":R")
    if len(nums) == 1 and system == "cubic":
        nums = [nums[0]] * 3
    elif len(nums) == 1 and rhomb:
        raise PhaseError(f"--phase {text}: a rhombohedral cell wants a and alpha: a,a,a,alpha,alpha,alpha")
    elif len(nums) == 2 and system in ("tetragonal", "trigonal", "hexagonal") and not rhomb:
        nums = [nums[0], nums[0], nums[1]]
    if len(nums) == 3:
        nums += [90.0, 90.0, 120.0] if system in ("trigonal", "hexagonal") and not rhomb else [90.0, 90.0, 90.0]
    if len(nums) != 6 or any(v <= 0 for v in nums):
        raise PhaseError(f"--phase {text}: the cell wants a,b,c or a,b,c,alpha,beta,gamma, all positive")
    cell = gemmi.UnitCell(*nums)
    notes = []
    if key is None:
        key, cell, notes = _program_group(sg, cell, f"--phase {text}")
    p = _finish(_short_name(name, "Ph"), key, cell, sg, f"--phase {text}", notes)
    p.given = name
    return p
