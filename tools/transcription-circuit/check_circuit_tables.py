#!/usr/bin/env python3
"""Checks the circuit blocks' data tables against the Markdown reference tables.

Usage: check_circuit_tables.py REFERENCE.md [SOURCE_ROOT]

Reads the Markdown tables of the reference document (found by their header
rows, not by position) and the C++ arrays of primitives/qelCircuit and
primitives/qelModeling, and reports every value that differs.  Numbers are
compared as single-precision floats, the way the C++ literals are stored.
Exit status 0 when everything matches, 1 otherwise.  Run by hand; not part of
the build.
"""

import os
import re
import struct
import sys

failures = []
checked = 0


def f32(v):
    return struct.unpack("<f", struct.pack("<f", float(v)))[0]


def same(a, b):
    return f32(a) == f32(b)


def expect(what, code_value, doc_value):
    global checked
    checked += 1
    if isinstance(doc_value, (int, float)) and isinstance(code_value, (int, float)):
        ok = same(code_value, doc_value)
    else:
        ok = code_value == doc_value
    if not ok:
        failures.append(f"{what}: code {code_value!r}, document {doc_value!r}")


# ---------------------------------------------------------------------------
# Markdown tables

def md_tables(text):
    """Yields (header cells, rows of cells) for every pipe table."""
    lines = text.splitlines()
    i = 0
    while i < len(lines):
        if lines[i].startswith("|") and i + 1 < len(lines) and re.match(r"^\|[-| :]+\|$", lines[i + 1]):
            header = split_row(lines[i])
            rows = []
            i += 2
            while i < len(lines) and lines[i].startswith("|"):
                rows.append(split_row(lines[i]))
                i += 1
            yield header, rows
        else:
            i += 1


def split_row(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def find_table(text, header, first_cell=None):
    for h, rows in md_tables(text):
        if h == header and (first_cell is None or (rows and rows[0][0] == first_cell)):
            return rows
    raise SystemExit(f"table with header {header} not found in the reference document")


NUM = r"-?\d+(?:\.\d+)?(?:e-?\d+)?"


def numbers(cell):
    return [float(n) for n in re.findall(NUM, cell)]


def points(cell):
    """'5: (250, 20000) (200, 11000)' -> (declared count or None, [(x, y), ...])"""
    count = None
    m = re.match(r"^(\d+):", cell)
    if m:
        count = int(m.group(1))
        cell = cell[m.end():]
    pts = [(float(a), float(b)) for a, b in re.findall(r"\((" + NUM + r"),\s*(" + NUM + r")\)", cell)]
    return count, pts


# ---------------------------------------------------------------------------
# C++ initialisers

def cpp_initialiser(source, name):
    m = re.search(r"\b" + re.escape(name) + r"\s*(?:\[[^\]]*\])*\s*=\s*\{", source)
    if not m:
        raise SystemExit(f"array {name} not found in the sources")
    start = m.end() - 1
    depth = 0
    for j in range(start, len(source)):
        if source[j] == "{":
            depth += 1
        elif source[j] == "}":
            depth -= 1
            if depth == 0:
                return parse_braces(source[start:j + 1])
    raise SystemExit(f"unbalanced initialiser of {name}")


TOKEN = re.compile(r'\s*(//[^\n]*\n|"(?:\\.|[^"\\])*"|[{}(),]|[A-Za-z_]\w*|[-+]?\d*\.?\d+(?:[eE][-+]?\d+)?f?)')


def tokens(text):
    pos = 0
    out = []
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m or m.end() == pos:
            if text[pos:].strip() == "":
                break
            raise SystemExit(f"cannot read initialiser near {text[pos:pos + 30]!r}")
        tok = m.group(1)
        pos = m.end()
        if not tok.startswith("//"):
            out.append(tok)
    return out


def parse_braces(text):
    toks = tokens(text)

    def value(i):
        t = toks[i]
        if t == "{":
            items = []
            i += 1
            while toks[i] != "}":
                v, i = value(i)
                items.append(v)
                if toks[i] == ",":
                    i += 1
            return items, i + 1
        if t.startswith('"'):
            return bytes(t[1:-1], "utf-8").decode("unicode_escape"), i + 1
        if re.match(r"[A-Za-z_]", t):
            if i + 1 < len(toks) and toks[i + 1] == "(":
                args = []
                i += 2
                while toks[i] != ")":
                    v, i = value(i)
                    args.append(v)
                    if toks[i] == ",":
                        i += 1
                return (t, args), i + 1
            return t, i + 1
        return float(t.rstrip("f")), i + 1

    v, _ = value(0)
    return v


def read(root, rel):
    with open(os.path.join(root, rel), encoding="utf-8") as fh:
        return fh.read()


# ---------------------------------------------------------------------------
# Tone stack

# Display names whose spelling the code mends (a user sees them).
MENDED_NAMES = {"Harlund Basalt+ (Rythm)": "Harlund Basalt+ (Rhythm)"}


def check_tonestack(doc, root):
    src = read(root, "primitives/qelCircuit/qelTonestackTables.cpp")

    rows = find_table(doc, ["Row", "Id", "Display name"])
    code = cpp_initialiser(src, "g_tonestack_id_name")
    expect("type table length", len(code), len(rows))
    for (row, ident, name), entry in zip(rows, code):
        expect(f"type table row {row} id", int(entry[0]), int(ident))
        expect(f"type table row {row} name", entry[1], MENDED_NAMES.get(name[1:-1], name[1:-1]))

    # Id 2 tables.
    for table, count, cell in find_table(doc, ["Table", "Points", "Points (x, y)"]):
        name = table.strip("`")
        _, pts = points(cell)
        code = cpp_initialiser(src, name)
        expect(f"{name} point count", len(code), int(count))
        expect(f"{name} declared count", len(pts), int(count))
        for k, ((x, y), c) in enumerate(zip(pts, code)):
            expect(f"{name}[{k}].x", c[0], x)
            expect(f"{name}[{k}].y", c[1], y)

    # Band-split sets.
    for table, cell16, cell1520 in find_table(doc, ["Table", "Type 16", "Types 15 and 20"]):
        m = re.match(r"`(\w+)`\s*(?:\((\d+)\))?", table)
        name, shared_count = m.group(1), m.group(2)
        for ident, cell in (("16", cell16), ("15", cell1520), ("20", cell1520)):
            count, pts = points(cell)
            if count is None:
                count = int(shared_count)
            expect(f"{name} of id {ident}: declared count", len(pts), count)
            code = cpp_initialiser(src, f"type{ident}_{name}")
            expect(f"{name} of id {ident}: point count", len(code), count)
            for k, ((x, y), c) in enumerate(zip(pts, code)):
                expect(f"type{ident}_{name}[{k}].x", c[0], x)
                expect(f"type{ident}_{name}[{k}].y", c[1], y)

    # Circuits of the shared builder.
    header = ["Id", "slope", "treblePot", "bassPot", "midPot", "trebleCap", "bassCap", "midCap", "outputLoad",
              "bass", "mid", "treble", "outputLevelDb"]
    code = {int(r[0]): r for r in cpp_initialiser(src, "marshallRows")}
    doc_rows = find_table(doc, header)
    expect("shared-builder circuit count", len(code), len(doc_rows))
    for r in doc_rows:
        ident = int(r[0])
        c = code.get(ident)
        if c is None:
            failures.append(f"shared-builder id {ident} missing in code")
            continue
        for col in range(1, 9):
            cell = r[col]
            if "?" in cell:  # `boostSwitch` ? a : b -> b is the plain value
                plain = cell.split(":")[-1]
            elif "if > 0, else" in cell:
                plain = cell.split("else")[-1]
            else:
                plain = cell
            expect(f"id {ident} {header[col]}", c[col], numbers(plain)[-1])
        for col, cpos in ((9, 9), (10, 10), (11, 11)):
            expect(f"id {ident} {header[col]} taper", taper_of(c[cpos]), doc_taper(r[col]))
        expect(f"id {ident} outputLevelDb", c[12], numbers(r[12])[0])
        if ident == 12:
            boost_cap = float(re.search(r"\?\s*(" + NUM + ")", r[5]).group(1))
            expect("id 12 boosted trebleCap", const(root, "kBoostTrebleCap12"), boost_cap)
            a, b = numbers(r[8].split(":")[0])
            expect("id 12 boosted load A", const(root, "kBoostLoadA12"), a)
            expect("id 12 boosted load B", const(root, "kBoostLoadB12"), b)

    # Id 22.
    m = re.search(r"Type 22 is built by `recalculateQRYcleanVariant`\(([^`]*?)`linToLogTaperA`\(b\), m, t\); "
                  r"`outputLevelDb` (" + NUM + ")", doc)
    args = numbers(m.group(1))
    code = cpp_initialiser(src, "qryCleanRow")
    expect("id 22 values", [f32(v) for v in code[1:9]], [f32(v) for v in args])
    expect("id 22 outputLevelDb", code[9], float(m.group(2)))

    # Ids 0, 10, 6.
    header = ["Id", "Ct", "Cb", "Rs", "Cm", "D", "outputLevelDb"]
    code = {int(r[0]): r for r in cpp_initialiser(src, "britishRows")}
    for r in find_table(doc, header):
        c = code[int(r[0])]
        for col in range(1, 7):
            expect(f"id {r[0]} {header[col]}", c[col], numbers(r[col])[0])

    # Ids 1, 7, 3.
    code = {int(r[0]): r for r in cpp_initialiser(src, "tweedRows")}
    for r in find_table(doc, ["Id", "Ct", "Rs", "Cm", "Rm", "outputLevelDb"]):
        ident, c = int(r[0]), code[int(r[0])]
        expect(f"id {ident} Ct", c[1], numbers(r[1])[0])
        expect(f"id {ident} Rs", c[2], numbers(r[2])[0])
        if "boostSwitch" in r[3]:
            boost, plain = numbers(r[3])
        else:
            boost = plain = numbers(r[3])[0]
        expect(f"id {ident} Cm", c[3], plain)
        expect(f"id {ident} Cm boosted", c[4], boost)
        if "boostSwitch" in r[4]:
            boost, plain = numbers(r[4])
            expect(f"id {ident} Rm fixed", c[6], plain)
            expect(f"id {ident} Rm boosted", c[7], boost)
            expect(f"id {ident} Rm mid factor", c[5], 0.0)
        else:
            factor, thousand = numbers(r[4])
            expect(f"id {ident} Rm mid factor", c[5], factor)
            expect(f"id {ident} Rm scale", thousand, 1000.0)
        expect(f"id {ident} outputLevelDb", c[8], numbers(r[5])[0])


def taper_of(c):
    if c == "none":
        return ("none", None)
    if c == "ltlB":
        return ("linToLog", f32(0.3))
    fn, args = c
    return ({"logT": "log", "ltl": "linToLog"}[fn], f32(args[0]))


def doc_taper(cell):
    if cell in ("m", "t", "b"):
        return ("none", None)
    if cell.startswith("ltlB"):
        return ("linToLog", f32(0.3))
    kind = "log" if cell.startswith("`logTaper`") else "linToLog"
    return (kind, f32(numbers(cell)[-1]))


def const(root, name):
    for rel in ("primitives/qelCircuit/qelTonestackTables.h",):
        m = re.search(r"\b" + name + r"\s*=\s*(" + NUM + r")f?", read(root, rel))
        if m:
            return float(m.group(1))
    raise SystemExit(f"constant {name} not found")


# ---------------------------------------------------------------------------
# Records: every offset of every record table has its static_assert.

def check_records(doc, root):
    headers = ""
    for folder in ("primitives/qelCircuit", "primitives/qelModeling"):
        path = os.path.join(root, folder)
        if os.path.isdir(path):
            for f in sorted(os.listdir(path)):
                if f.endswith(".h"):
                    headers += read(root, os.path.join(folder, f))
    asserted = {}
    for rec, field, off in re.findall(r"offsetof\((\w+),\s*(\w+)\)\s*==\s*(\d+)", headers):
        asserted.setdefault(rec, {})[field] = int(off)
    sizes = {rec: int(n) for rec, n in re.findall(r"sizeof\((\w+)\)\s*==\s*(\d+)", headers)}

    for rec, n in re.findall(r"`(\w+_SET)` (\d+) bytes", doc):
        if rec in asserted:
            expect(f"{rec} size", sizes.get(rec), int(n))

    for header, rows in md_tables(doc):
        if "Offset" not in header or "Field" not in header:
            continue
        oi, fi = header.index("Offset"), header.index("Field")
        fields = []
        for r in rows:
            m = re.match(r"`(\w+)`", r[fi])
            if m and re.match(r"^\d+$", r[oi]):
                fields.append((m.group(1), int(r[oi])))
        if not fields:
            continue
        best = max(asserted.items(), key=lambda kv: sum(1 for f, _ in fields if f in kv[1]), default=None)
        if best is None or sum(1 for f, _ in fields if f in best[1]) < len(fields) // 2 + 1:
            continue  # a record of another component
        rec, offs = best
        for f, off in fields:
            expect(f"{rec}.{f} offset", offs.get(f), off)


# ---------------------------------------------------------------------------
# Other blocks' templates and curves (checked once their sources exist).

def check_power_supply(doc, root):
    rel = "primitives/qelCircuit/qelPowerSupply.cpp"
    if not os.path.exists(os.path.join(root, rel)):
        return
    code = cpp_initialiser(read(root, rel), "g_supplyTemplates")
    rows = find_table(doc, ["Number", "Editor name", "`drainAmount`", "`chargeSpeed`"])
    expect("supply template count", len(code), len(rows))
    for r, c in zip(rows, code):
        expect(f"supply template {r[0]} name", c[0], r[1].strip('"'))
        expect(f"supply template {r[0]} drainAmount", c[1], numbers(r[2])[0])
        expect(f"supply template {r[0]} chargeSpeed", c[2], numbers(r[3])[0])


def check_diode_gate(doc, root):
    rel = "primitives/qelCircuit/qelDiodeGate.cpp"
    if not os.path.exists(os.path.join(root, rel)):
        return
    src = read(root, rel)
    code = cpp_initialiser(src, "resistor_lut")
    rows = find_table(doc, ["Voltage (V)", "Resistance (ohm)"])
    expect("resistor_lut rows", len(code), len(rows))
    for r, c in zip(rows, code):
        expect(f"resistor_lut voltage {r[0]}", c[0], numbers(r[0])[0])
        expect(f"resistor_lut resistance at {r[0]}", c[1], numbers(r[1])[0])
    defaults = cpp_initialiser(src, "g_diodeGateDefaults")
    rows = [r for r in find_table(doc, ["Offset", "Field", "Type", "Unit", "Default", "Meaning"]) if r[4]]
    rows = [r for r in rows if re.match(NUM + "$", r[4])][:8]
    expect("diode gate default count", len(defaults), len(rows))
    for r, c in zip(rows, defaults):
        expect(f"diode gate default {r[1]}", c, numbers(r[4])[0])


def check_harmonic_converger(doc, root):
    rel = "primitives/qelCircuit/qelHarmonicConverger.cpp"
    if not os.path.exists(os.path.join(root, rel)):
        return
    defaults = cpp_initialiser(read(root, rel), "g_harmonicConvergerDefaults")
    rows = find_table(doc, ["Offset", "Field", "Type", "Default", "Use in set-up"])
    expect("harmonic converger default count", len(defaults), len(rows))
    for r, c in zip(rows, defaults):
        expect(f"harmonic converger default {r[1]}", c, numbers(r[3])[0])


def check_signal_io(doc, root):
    rel = "primitives/qelCircuit/qelSignalIO.cpp"
    if not os.path.exists(os.path.join(root, rel)):
        return
    code = cpp_initialiser(read(root, rel), "g_signalIOShaping")
    rows = [r for r in find_table(doc, ["Field", "Value"]) if "Shaping" in r[0]]
    expect("signal I/O shaping rows", len(code), len(rows))
    for r, c in zip(rows, code):
        vals = numbers(r[1])  # type, Hz, dB, Q, dB
        expect(f"{r[0]} values", [f32(v) for v in c], [f32(v) for v in vals])


def check_assignments(doc, root):
    """Template values given in prose as `field` = value, against `.field = value` in the code."""
    rel = "primitives/qelModeling/qelTransformer.cpp"
    if os.path.exists(os.path.join(root, rel)):
        src = read(root, rel)
        m = re.search(r"static `loadTemplate\(int number, TRANSFORMER_SET& settings\)`: ([^.]*\.[^.]*\.[^.]*\.)", doc)
        for field, value in re.findall(r"`(\w+)` = (" + NUM + r")", m.group(1)):
            c = re.search(r"settings\." + field + r" = (" + NUM + r")f?;", src)
            expect(f"transformer template {field}", float(c.group(1)) if c else None, float(value))
    rel = "primitives/qelCircuit/qelSignalIO.cpp"
    if os.path.exists(os.path.join(root, rel)):
        d = re.search(r"`nominalInputLevel` \| exp\((" + NUM + r")\)", doc)
        c = re.search(r"nominalInputLevel = static_cast<float>\(std::exp\((" + NUM + r")\)\)", read(root, rel))
        expect("nominal input level exponent", float(c.group(1)) if c else None, float(d.group(1)))


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    with open(sys.argv[1], encoding="utf-8") as fh:
        doc = fh.read()
    root = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    check_tonestack(doc, root)
    check_records(doc, root)
    check_power_supply(doc, root)
    check_diode_gate(doc, root)
    check_harmonic_converger(doc, root)
    check_signal_io(doc, root)
    check_assignments(doc, root)
    for f in failures:
        print("MISMATCH", f)
    print(f"{checked} values compared, {len(failures)} mismatches")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
