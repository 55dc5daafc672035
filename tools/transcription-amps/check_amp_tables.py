#!/usr/bin/env python3
"""Checks the amplifier models' stage tables in the code against the Markdown
reference document they were transcribed from.

Usage: check_amp_tables.py REFERENCE.md [REPO_ROOT]

For the Basalt, Diruzeruvu and Cobalt stage tables, every row's template and
every cell (byte offset and value) is compared with
  - the factory code's qvWriteTubeRow calls in product/amp_harlund*.cpp, and
  - the test's own putTubeRow calls in tests/product/amps/test_amp_records.cpp.
Numbers are compared after rounding to single precision; switch cells compare
as on/off. Exit status 0 when everything matches.
"""

import math
import os
import re
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "transcription"))
from mdtables import markdown_tables  # noqa: E402


def f32(value):
    return struct.unpack("<f", struct.pack("<f", float(value)))[0]


# The two computed attenuations of the Diruzeruvu table: 4.328 x 2 x ln(r).
COMPUTED = {
    "a": f32(4.328 * 2 * math.log(f32(2.0 / 3.0))),
    "b": f32(4.328 * 2 * math.log(f32(22.0 / 69.0))),
}


def part_lines(text, part):
    start = text.index("# Part %s:" % part)
    end = text.find("\n# Part ", start + 1)
    return text[start:end].splitlines()


def cell_value(offset, text):
    text = text.replace("`", "").strip()
    if offset in (124, 144):
        return 1.0 if text in ("2006", "on") else 0.0
    if text in COMPUTED:
        return COMPUTED[text]
    return f32(text)


def basalt_like_rows(lines):
    """Rows of a 'Row | Stage | Template | offsets...' table: (template, {offset: value})."""
    for header, rows in markdown_tables(lines):
        if header[:3] != ["Row", "Stage", "Template"]:
            continue
        offsets = [int(h) for h in header[3:]]
        out = []
        for r in rows:
            template = r[2]
            cells = {}
            for off, text in zip(offsets, r[3:]):
                if text == "-":
                    continue
                cells[off] = cell_value(off, text)
            out.append((template, cells))
        return out
    raise SystemExit("stage table not found")


def cobalt_rows(lines):
    for header, rows in markdown_tables(lines):
        if header[:4] != ["Slot", "Record offset", "Stage", "Type"]:
            continue
        offsets = [int(h.lstrip("+")) for h in header[4:-1]]
        out = []
        for r in rows:
            cells = {}
            for off, text in zip(offsets, r[4:-1]):
                if text == "template":
                    continue
                cells[off] = cell_value(off, text)
            other = r[-1]
            if other != "none":
                for part in other.split(","):
                    part = part.replace("`boolxe`", "").replace("`int32le`", "").strip()
                    m = re.match(r"\+(\d+)\s*(?:=\s*(\S+)|on)$", part)
                    if not m:
                        raise SystemExit("cannot read cell: " + part)
                    off = int(m.group(1))
                    cells[off] = cell_value(off, m.group(2) if m.group(2) else "on")
            out.append((r[3], cells))
        return out
    raise SystemExit("slot table not found")


# qvWriteTubeRow(target, type, {cells}) and the test's putTubeRow(image, offset, type, {cells}).
CALL = re.compile(r"(qvWriteTubeRow|putTubeRow)\((?:\s*b\s*,)?([^,]+),\s*([^,]+),\s*\{((?:\{[^{}]*\},?\s*)*)\}\)", re.S)
PAIR = re.compile(r"\{\s*(?:&TUBE_SET::(\w+)|(\d+))\s*,\s*([^}]+?)\s*\}")


def tube_offsets():
    """{field name: byte offset} of TUBE_SET, from its offset checks."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "primitives", "qelTube", "qelTubeSet.h")
    text = open(path, encoding="utf-8").read()
    return {name: int(off) for name, off in re.findall(r"offsetof\(TUBE_SET, (\w+)\) == (\d+)\)", text)}


TUBE_OFFSETS = tube_offsets()


def code_rows(path, function, names):
    """(target, type, {offset: value}) of every call of function in the file."""
    source = open(path, encoding="utf-8").read()
    out = []
    for m in CALL.finditer(source):
        if m.group(1) != function:
            continue
        cells = {}
        for pm in PAIR.finditer(m.group(4)):
            off = TUBE_OFFSETS[pm.group(1)] if pm.group(1) else int(pm.group(2))
            text = pm.group(3).strip()
            if text in names:
                value = names[text]
            else:
                value = f32(text.rstrip("f"))
            cells[off] = (1.0 if value != 0 else 0.0) if off in (124, 144) else f32(value)
        out.append((m.group(2).strip(), m.group(3).strip(), cells))
    return out


def compare(label, table, code, skip_rows=()):
    problems = 0
    table_rows = [row for i, row in enumerate(table, start=1) if i not in skip_rows]
    if len(table_rows) != len(code):
        print("%s: %d table rows, %d code rows" % (label, len(table_rows), len(code)))
        return 1
    for (template, cells), (target, ctype, ccells) in zip(table_rows, code):
        if str(template) != ctype:
            print("%s %s: template %s in the table, %s in the code" % (label, target, template, ctype))
            problems += 1
        if cells != ccells:
            print("%s %s: table %s\n%s code  %s" % (label, target, sorted(cells.items()), " " * len(label),
                                                     sorted(ccells.items())))
            problems += 1
    return problems


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    text = open(sys.argv[1], encoding="utf-8").read()
    root = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", "..")
    product = lambda name: os.path.join(root, "product", name)
    test = os.path.join(root, "tests", "product", "amps", "test_amp_records.cpp")
    problems = 0
    compared = 0

    basalt = basalt_like_rows(part_lines(text, "5.102"))
    diru = basalt_like_rows(part_lines(text, "5.105"))
    cobalt = cobalt_rows(part_lines(text, "5.108"))

    # The Basalt's row 3 is a copy of row 2 with one value changed.
    if basalt[2][0] != "copy of row 2" or basalt[2][1] != {92: f32(23)}:
        print("Basalt row 3 is no longer the copy of row 2 with 92 = 23")
        problems += 1
    source = open(product("amp_harlundBasalt.cpp"), encoding="utf-8").read()
    if "r.v1bLargeCap = r.v1bSmallCap;" not in source or "r.v1bLargeCap.cathodeCapacitor = 23.0f;" not in source:
        print("Basalt factory code: the large-cap stage is not the copy of the small-cap one with 92 = 23")
        problems += 1

    test_rows = code_rows(test, "putTubeRow", {"a": COMPUTED["a"], "c": COMPUTED["b"]})
    checks = [
        ("Basalt code", basalt, code_rows(product("amp_harlundBasalt.cpp"), "qvWriteTubeRow", {}), (3,)),
        ("Diruzeruvu code", diru, code_rows(product("amp_harlundDiruzeruvu.cpp"), "qvWriteTubeRow", COMPUTED), ()),
        ("Cobalt code", cobalt, code_rows(product("amp_harlundCobalt.cpp"), "qvWriteTubeRow", {}), ()),
        ("Basalt test", basalt, test_rows[0:10], (3,)),
        ("Diruzeruvu test", diru, test_rows[10:22], ()),
        ("Cobalt test", cobalt, test_rows[22:31], ()),
    ]
    for label, table, code, skip in checks:
        problems += compare(label, table, code, skip)
        compared += sum(len(c) + 1 for i, (_, c) in enumerate(table, start=1) if i not in skip)
    print("%d values compared, %d mismatches" % (compared, problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
