"""korvan-export: the extracted intensities of one phase for structure solution.

Reads one phase's intensity file and the INPUT file of the run (cell,
centring, Laue class, space-group symbol, wavelength, half-width
parameters) and writes

  BASE.hkl     SHELX HKLF 4 (3I4, 2F8.2), scaled so that every value fits
  BASE.ins     an instruction stub: TITL, CELL, ZERR, LATT, SYMM, HKLF 4
  BASE.cif     a CIF block of the extracted intensities (for profile 9, or
               with --fwhm, the FWHM of every reflection)
  BASE_4d.hkl  (modulated phase only) h k l m F2 sigma for all reflections

The intensity written is the intensity parameter of the intensity file
(multiplicity and Lorentz-polarisation factor already taken out), for the
first wavelength component.  Reflections that overlap are shared equally:
see the README, section korvan-export.
"""

import argparse
import math
import os
import sys

from . import atomic, inp, interrupt, intfile as intensity_file
from .errors import InputError
from .groups import overlap_groups, share  # noqa: F401
from .profile import phase_fwhm
from .symbols import (LATT, LAUE, hm_name, op_text, patterson_name,  # noqa: F401
                      rotation_group)

PROG = "korvan-export"


def fail(msg):
    print(f"{PROG}: error: {msg}", file=sys.stderr)
    sys.exit(1)


def f8_2(v):
    s = f"{v:8.2f}"
    if len(s) != 8:
        raise ValueError(f"value {v} does not fit F8.2")
    return s


def i4(v):
    s = f"{v:4d}"
    if len(s) != 4:
        raise ValueError(f"index {v} does not fit I4")
    return s


# Largest magnitudes written in an F8.2 field: every field keeps a leading
# blank, so readers that split at blanks read the file as well.
HKLF_TOP = 9999.99
HKLF_BOTTOM = -999.99


def hklf_scale(values):
    """Factor that puts the largest value at HKLF_TOP and the most negative at
    no less than HKLF_BOTTOM."""
    top = max([v for v in values if v > 0], default=0.0)
    neg = max([-v for v in values if v < 0], default=0.0)
    cands = []
    if top > 0:
        cands.append(HKLF_TOP / top)
    if neg > 0:
        cands.append(-HKLF_BOTTOM / neg)
    return min(cands) if cands else 1.0


def d_spacing(cell, h, k, l):
    """Lattice-plane spacing of (h, k, l) from the direct cell (0 when the
    cell cannot give one)."""
    a, b, c = cell[:3]
    ca, cb, cg = (math.cos(math.radians(x)) for x in cell[3:])
    g = [[a * a, a * b * cg, a * c * cb], [a * b * cg, b * b, b * c * ca], [a * c * cb, b * c * ca, c * c]]
    det = (g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[2][1]) - g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0])
           + g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]))
    if not det > 0:
        return 0.0
    inv = [[(g[(i + 1) % 3][(j + 1) % 3] * g[(i + 2) % 3][(j + 2) % 3]
             - g[(i + 1) % 3][(j + 2) % 3] * g[(i + 2) % 3][(j + 1) % 3]) / det for i in range(3)] for j in range(3)]
    v = (h, k, l)
    q = sum(v[i] * inv[i][j] * v[j] for i in range(3) for j in range(3))
    return 1.0 / math.sqrt(q) if q > 0 else 0.0


def cif_text(s):
    if s and all(c not in s for c in " \t'\"#$_;[]") and s[0] not in "'\"_#$;[]":
        return s
    if "'" not in s:
        return f"'{s}'"
    if '"' not in s:
        return f'"{s}"'
    return "\n;" + s + "\n;"


def cif_num(v, digits=6):
    return f"{v:.{digits}g}" if abs(v) >= 1e-4 or v == 0 else f"{v:.6e}"


def block_name(text):
    ok = "".join(c if (c.isalnum() or c in "-_.") else "_" for c in text)
    return ok or "phase"


def parse_args(argv):
    p = argparse.ArgumentParser(
        prog=PROG,
        description="Write one phase's extracted intensities from a korvan run as a SHELX HKLF 4 file with"
                    " an instruction stub and as a CIF reflection block (and, for a modulated phase, a"
                    " four-index list of all reflections with their satellites).",
        epilog="Overlapping reflections (those korvan fixed at zero as coinciding, and those closer than"
               " the overlap fraction times their FWHM) are shared equally among the members of their"
               " group.  Exit status: 0 done, 1 a fault in a file, 2 a wrong option.")
    p.add_argument("inputfile", help="the INPUT file of the run (cell, symmetry, wavelength, half-widths)")
    p.add_argument("--phase", type=int, default=1, help="the phase to export, 1 to 3 (default 1)")
    p.add_argument("--intensity", help="the phase's intensity file (default: the file named on its INT line,"
                   " in the current folder as korvan opens it, else beside the INPUT file)")
    p.add_argument("-o", "--output", help="base name of the files written (default: the INPUT file's"
                   " base name followed by _ph and the phase number, in the current folder)")
    p.add_argument("--overlap", type=float, default=0.5, metavar="FRACTION",
                   help="reflections closer than FRACTION times their mean FWHM form one overlap group"
                        " and share its intensity equally (default 0.5; 0 shares only reflections at the"
                        " same angle, among them those fixed at zero as coinciding)")
    p.add_argument("--fwhm", action="store_true",
                   help="write the FWHM of every reflection into the CIF for profiles 1 to 8 too (the Caglioti"
                        " width of the HWB line); for profile 9 it is always written (the combined width of"
                        " the HWB and TCH lines)")
    a = p.parse_args(argv)
    if not (math.isfinite(a.overlap) and 0.0 <= a.overlap <= 10.0):
        p.error("--overlap: the fraction must lie between 0 and 10")
    return a


def main(argv):
    # A signal, and an OSError no reader named, end it with a message.
    return interrupt.guard(PROG, _main, argv)


def _main(argv):
    a = parse_args(argv)
    try:
        run = inp.InputFile.read(a.inputfile)
        if not 1 <= a.phase <= len(run.phases):
            raise InputError(f"{a.inputfile}: there is no phase {a.phase}; the INPUT file has"
                             f" {len(run.phases)}")
        ph = run.phases[a.phase - 1]
        modulated = ph.modulated
        intfile = a.intensity
        if not intfile:
            # As korvan opens it: from the current folder; failing that,
            # beside the INPUT file.
            intfile = ph.intfile
            beside = os.path.join(os.path.dirname(a.inputfile), ph.intfile)
            if not os.path.exists(intfile) and os.path.exists(beside):
                intfile = beside
        recs = intensity_file.read(intfile, modulated)
    except InputError as e:
        fail(str(e))

    base = a.output or (os.path.splitext(os.path.basename(a.inputfile))[0] + f"_ph{a.phase}")
    outs = {"hkl": base + ".hkl", "ins": base + ".ins", "cif": base + ".cif"}
    if modulated:
        outs["4d"] = base + "_4d.hkl"
    # Never replace a file of the run.
    inbase = os.path.splitext(a.inputfile)[0]
    protected = [a.inputfile, intfile] + [inbase + "." + e for e in ("hkl", "plt", "cyc", "bak", "inp")]
    protected += [os.path.join(os.path.dirname(a.inputfile), p.intfile) for p in run.phases]
    protected += [os.path.join(os.path.dirname(a.inputfile), n) for n in run.glob.named] + run.glob.named
    protected += [os.path.splitext(os.path.basename(a.inputfile))[0] + "." + e for e in ("hkl", "plt", "cyc")]
    for path in outs.values():
        for q in protected:
            if os.path.exists(path) and os.path.exists(q) and os.path.samefile(path, q):
                fail(f"{path}: the output would replace {q}, a file of the run; choose another name with -o")
    try:
        # Every output may be written: known before the work.
        atomic.check_outputs(list(outs.values()), [a.inputfile, intfile])
    except InputError as e:
        fail(str(e))

    first = [r for r in recs if r.iq == 1]
    second_only = sum(1 for r in recs if r.iq != 1)
    if not first:
        fail(f"{intfile}: the intensity file holds no reflection of the first wavelength component")
    # Profile 9: the widths of the TCH pseudo-Voigt.
    xy = (ph.xy or [0.0, 0.0]) if run.glob.nprof == 9 else None
    groups = overlap_groups(first, ph.uvw, a.overlap, xy)
    shared, dropped = share(first, groups)
    main_rows = [t for t in shared if first[t[0]].m == 0]
    if not main_rows:
        fail(f"{intfile}: no refined main reflection to export")

    rows = [(first[j], f2, sig, n) for j, f2, sig, n in main_rows]
    all_rows = [(first[j], f2, sig, n) for j, f2, sig, n in shared]
    scale = hklf_scale([v for r in all_rows for v in (r[1], r[2])])
    try:
        hkl = "".join(i4(r.h) + i4(r.k) + i4(r.l) + f8_2(f2 * scale) + f8_2(sig * scale) + "\n"
                      for r, f2, sig, _ in rows)
        hkl += i4(0) + i4(0) + i4(0) + f8_2(0.0) + f8_2(0.0) + "\n"
        four = None
        if modulated:
            four = "".join(i4(r.h) + i4(r.k) + i4(r.l) + i4(r.m) + f8_2(f2 * scale)
                           + f8_2(sig * scale) + "\n" for r, f2, sig, _ in all_rows)
    except ValueError as e:
        fail(f"{intfile}: {e}")

    cell = ph.cell
    lam = run.glob.lambda1
    # A space-group symbol sets the centring and the Laue class, as in the run.
    hm = None
    centring, laue = ph.centring, ph.laue
    if ph.spg:
        sym = hm_name(ph.spg)
        if sym is None:
            print(f"{PROG}: note: {a.inputfile}: the space-group symbol {ph.spg!r} is not written with"
                  " commas (as P,1,21/C,1); the files name no space group")
        else:
            centring, laue, hm = sym
    cs, laue_sym, _ = LAUE[laue]
    patterson = patterson_name(centring, laue)
    ngroups = sum(1 for g in groups if len(g) > 1)
    ins = [f"TITL {run.glob.title[:70]} phase {a.phase} {ph.name}".rstrip(),
           f"REM korvan-export: intensity file {intfile}, Laue class {laue_sym}, lattice {centring}",
           f"REM F2 and sigma of {outs['hkl']} are the intensity parameters times {scale:.6g}",
           f"REM overlap groups shared equally: {ngroups} (fraction {a.overlap:g} of the FWHM)"]
    if hm:
        ins.append(f"REM space group of the INPUT file: {hm}")
    if modulated:
        ins.append(f"REM modulated phase: q = {ph.q[0]:g} {ph.q[1]:g} {ph.q[2]:g};"
                   f" satellites in {outs['4d']}")
    ins.append(f"CELL {lam:.5f} " + " ".join(f"{x:.5f}" for x in cell[:3]) + " "
               + " ".join(f"{x:.4f}" for x in cell[3:]))
    ins.append("ZERR 1 0 0 0 0 0 0")
    ins.append(f"LATT {LATT[centring]}")
    ins.append("REM SYMM: the rotations of the Laue class; LATT > 0 adds the inversion")
    for m in rotation_group(laue)[1:]:
        ins.append("SYMM " + op_text(m))
    ins.append("REM add SFAC and UNIT for the expected contents")
    ins.append("HKLF 4")
    ins.append("END")

    cif = [f"# korvan-export: extracted intensities of phase {a.phase} ({ph.name})",
           f"# from {intfile}; overlap groups shared equally (fraction {a.overlap:g} of the FWHM)",
           f"data_{block_name('korvan_' + ph.name + f'_ph{a.phase}')}",
           f"_audit_creation_method {cif_text('korvan-export')}",
           f"_computing_data_reduction {cif_text('korvan whole-pattern fit, korvan-export')}",
           f"_chemical_name_common {cif_text(run.glob.title or '?')}",
           f"_cell_length_a {cif_num(cell[0])}",
           f"_cell_length_b {cif_num(cell[1])}",
           f"_cell_length_c {cif_num(cell[2])}",
           f"_cell_angle_alpha {cif_num(cell[3])}",
           f"_cell_angle_beta {cif_num(cell[4])}",
           f"_cell_angle_gamma {cif_num(cell[5])}",
           f"_diffrn_radiation_wavelength {cif_num(lam)}",
           f"_space_group_crystal_system {cs}",
           f"_space_group_Laue_class {cif_text(laue_sym)}",
           f"_space_group_centring_type {centring}"]
    if patterson:
        cif.append(f"_space_group_Patterson_name_H-M {cif_text(patterson)}")
    if hm:
        cif += [f"_symmetry_space_group_name_H-M {cif_text(hm)}",
                f"_space_group_name_H-M_alt {cif_text(hm)}"]
    if modulated:
        cif += ["_cell_modulation_dimension 1",
                f"_cell_wave_vector_x {cif_num(ph.q[0])}",
                f"_cell_wave_vector_y {cif_num(ph.q[1])}",
                f"_cell_wave_vector_z {cif_num(ph.q[2])}"]
    widths = xy is not None or a.fwhm
    if widths:
        # The width of each reflection as a peak of its own: pdCIF gives a
        # peak's FWHM (_pd_peak_width_2theta) and links a reflection to its
        # peak (_pd_refln_peak_id); there is no width of a reflection itself.
        cif[2:2] = ["# FWHM of each reflection in degrees 2-theta: _pd_peak_width_2theta of the peak",
                    "# that its _pd_refln_peak_id names; "
                    + ("the TCH combination of the HWB and TCH lines (without the axial divergence)"
                       if xy is not None else "the root of U tan^2 + V tan + W of the HWB line")]
    cif += [f"_reflns_number_total {len(rows)}",
            "loop_", "_refln_index_h", "_refln_index_k", "_refln_index_l",
            "_refln_F_squared_meas", "_refln_F_squared_sigma", "_refln_d_spacing"]
    if widths:
        cif.append("_pd_refln_peak_id")
    for n, (r, f2, sig, _) in enumerate(rows, start=1):
        d = d_spacing(cell, r.h, r.k, r.l)
        cif.append(f"{r.h:4d} {r.k:4d} {r.l:4d} {f2:14.4f} {sig:12.4f} {d:10.5f}" + (f" {n:5d}" if widths else ""))
    if widths:
        cif += ["loop_", "_pd_peak_id", "_pd_peak_width_2theta"]
        cif += [f"{n:5d} {phase_fwhm(ph.uvw, r.tth, xy):10.6f}" for n, (r, _, _, _) in enumerate(rows, start=1)]

    files = [(outs["hkl"], hkl), (outs["ins"], "\n".join(ins) + "\n"), (outs["cif"], "\n".join(cif) + "\n")]
    if modulated:
        files.append((outs["4d"], four))
    try:
        atomic.write_all(files, prefix=".korvan-export-", inputs=[a.inputfile, intfile])
    except InputError as e:
        fail(str(e))
    except OSError as e:
        fail(f"cannot write the output files ({e.strerror}: {e.filename or base})")

    nsat = len(all_rows) - len(rows)
    print(f"{PROG}: phase {a.phase} ({ph.name}): {len(rows)} main reflections"
          + (f" and {nsat} satellites" if modulated else "")
          + f"; {ngroups} overlap groups shared equally; HKLF 4 scale {scale:.6g}")
    if dropped:
        print(f"{PROG}: {dropped} reflections in groups without a refined intensity are left out")
    if second_only:
        print(f"{PROG}: {second_only} records of the second wavelength component are left out"
              " (their intensity is tied to the first)")
    print(f"{PROG}: wrote " + ", ".join(p for p, _ in files))
    return 0

