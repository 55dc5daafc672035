#!/usr/bin/env python3
"""Checks the tube-stage tables in the code against the Markdown reference
document they were transcribed from.

Usage: check_tube_tables.py REFERENCE.md [REPO_ROOT]

Compared:
  - the TUBE_SET layout table (offset, field type, field name) with the struct
    declaration in primitives/qelTube/qelTubeSet.h, offsets computed from the
    field sizes;
  - the tube-type table (editor name, kind and the eight constants) with
    kQelTubeTypes in primitives/qelTube/qelTubeTables.cpp and with the test's
    own copy kExpectedTypes in tests/primitives/qelTube/test_qelTubeRecord.cpp;
  - the character table (editor name, both filter designs) with
    kQelTubeCharacters.
Numbers are compared after rounding both sides to single precision, which is
how the code stores them. Exit status 0 when everything matches.
"""

import os
import re
import struct
import sys

from mdtables import markdown_tables


def f32(text):
    text = text.strip().replace("\u2212", "-").replace("+", "")
    if text.endswith("f"):
        text = text[:-1]
    return struct.unpack("<f", struct.pack("<f", float(text)))[0]


def find_table(tables, *needles, first_row=None):
    for header, rows in tables:
        joined = " ".join(header)
        if all(n in joined for n in needles):
            if first_row is not None and not (rows and first_row in " ".join(rows[0])):
                continue
            return header, rows
    raise SystemExit("table with columns %s not found in the reference" % (needles,))


def unquote(cell):
    return cell.strip().strip('"').strip("`")


class Report:
    def __init__(self):
        self.errors = 0
        self.checked = 0

    def same(self, what, expected, actual):
        self.checked += 1
        if expected != actual:
            self.errors += 1
            print("MISMATCH %s: reference %r, code %r" % (what, expected, actual))


def check_layout(report, rows, header_text):
    body = header_text[header_text.index("struct TUBE_SET {"):]
    body = body[: body.index("};")]
    sizes = {"int32le": 4, "float32le": 4, "boolxe": 4, "uint8_t": 1}
    fields = []
    offset = 0
    for m in re.finditer(r"^\s*(int32le|float32le|boolxe|uint8_t)\s+(\w+)(?:\[(\d+)\])?;", body, re.M):
        ftype, name, count = m.group(1), m.group(2), int(m.group(3) or 1)
        fields.append((offset, ftype, name, count))
        offset += sizes[ftype] * count
    report.same("record size", 180, offset)
    by_offset = {f[0]: f for f in fields}
    for row in rows:
        off, ftype, name = int(row[0]), row[1], row[2]
        field = by_offset.get(off)
        if field is None:
            report.same("field at offset %d" % off, name, None)
            continue
        _, ctype, cname, count = field
        if ftype == "4 bytes":
            report.same("type at %d" % off, ("uint8_t", 4), (ctype, count))
        elif "[" in ftype:
            base, n = re.match(r"(\w+)\s*\[(\d+)\]", ftype).groups()
            report.same("type at %d" % off, (base, int(n)), (ctype, count))
        else:
            report.same("type at %d" % off, (ftype, 1), (ctype, count))
        if name.startswith("`"):
            report.same("name at %d" % off, unquote(name), cname)
        elif name == "(unnamed)":
            report.same("unnamed field at %d" % off, "unused%d" % off, cname)
        else:
            report.same("reserved field at %d" % off, "reserved%d" % off, cname)
    report.same("field count", len(rows), len(fields))


def check_types(report, rows, source, array, label):
    m = re.search(array + r"\[[^\]]*\]\s*=\s*\{(.*?)\n\};", source, re.S)
    if m is None:
        raise SystemExit("%s not found in %s" % (array, label))
    entries = re.findall(r'\{\s*"([^"]*)"\s*,\s*(true|false)\s*,([^}]*)\}', m.group(1))
    report.same("%s row count" % label, len(rows), len(entries))
    for row, (name, triode, numbers) in zip(rows, entries):
        t = int(row[0])
        report.same("%s type %d editor name" % (label, t), unquote(row[1]), name)
        report.same("%s type %d kind" % (label, t), row[2] == "triode", triode == "true")
        values = [v for v in numbers.split(",") if v.strip()]
        columns = ["mu", "ex", "kg1", "kp", "kvb", "plateResistance", "gridCathode pF", "gridPlate pF"]
        report.same("%s type %d constant count" % (label, t), len(columns), len(values))
        for col, ref, code in zip(columns, row[3:11], values):
            report.same("%s type %d %s" % (label, t, col), f32(ref), f32(code))


def parse_design(cell):
    parts = [p.strip() for p in cell.split(",")]
    return (int(parts[0]), f32(parts[1].replace("Hz", "")), f32(parts[2].replace("dB", "")), f32(parts[3]))


def check_characters(report, rows, source):
    m = re.search(r"kQelTubeCharacters\[[^\]]*\]\s*=\s*\{(.*?)\n\};", source, re.S)
    if m is None:
        raise SystemExit("kQelTubeCharacters not found")
    number = r"\s*([-+0-9.e]+f?)\s*"
    design = r"\{\s*(\d+)\s*," + number + "," + number + "," + number + r"\}"
    entries = re.findall(r'\{\s*"([^"]*)"\s*,\s*' + design + r"\s*,\s*" + design + r"\s*\}", m.group(1))
    report.same("character row count", len(rows), len(entries))
    for row, e in zip(rows, entries):
        c = int(row[0])
        report.same("character %d editor name" % c, unquote(row[1]), e[0])
        pre = (int(e[1]), f32(e[2]), f32(e[3]), f32(e[4]))
        post = (int(e[5]), f32(e[6]), f32(e[7]), f32(e[8]))
        report.same("character %d pre filter" % c, parse_design(row[2]), pre)
        report.same("character %d post filter" % c, parse_design(row[3]), post)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    root = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    with open(sys.argv[1], encoding="utf-8") as f:
        lines = f.read().split("\n")

    def read(path):
        with open(os.path.join(root, path), encoding="utf-8") as f:
            return f.read()

    tables = list(markdown_tables(lines))
    report = Report()
    _, layout = find_table(tables, "Offset", "Type", "Field", "Meaning", first_row="`tubeType`")
    check_layout(report, layout, read("primitives/qelTube/qelTubeSet.h"))
    _, types = find_table(tables, "editor name", "kind", "`mu`")
    check_types(report, types, read("primitives/qelTube/qelTubeTables.cpp"), "kQelTubeTypes", "library")
    check_types(report, types, read("tests/primitives/qelTube/test_qelTubeRecord.cpp"), "kExpectedTypes", "test")
    _, characters = find_table(tables, "`character`", "Editor name", "`preFilter`")
    check_characters(report, characters, read("primitives/qelTube/qelTubeTables.cpp"))
    print("%d values compared, %d mismatches" % (report.checked, report.errors))
    return 1 if report.errors else 0


if __name__ == "__main__":
    sys.exit(main())
