#!/usr/bin/env python3
"""Checks the Quarry amplifier's factory tables in the code and in its test
against the Markdown reference document they were transcribed from.

Usage: check_quarry_tables.py REFERENCE.md [REPO_ROOT] [--plant]

Compared, value by value (numbers after rounding to single precision, switch
cells as on/off):
  - the stage table (template and every cell) with the factory code's
    qvWriteTubeRow calls and the test's kStages rows;
  - the plain words of the record table (knobs, select words, levels) with
    the factory code's assignments and the test's putFloat/putInt calls;
  - the three tone stacks' knobs and ids with the code and the test.
--plant first runs the check on copies with one slip planted in the
reference, the code and the test in turn, and fails unless each is caught.
Exit status 0 when everything matches.
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "transcription"))
sys.path.insert(0, HERE)
from mdtables import markdown_tables  # noqa: E402
from check_amp_tables import code_rows, f32, part_lines  # noqa: E402

CODE = os.path.join("product", "modules", "amps", "amp_harlundQuarry.cpp")
TEST = os.path.join("tests", "product", "modules", "amps", "test_amp_harlundQuarry.cpp")
STAGE_COLUMNS = [40, 96, 88, 112, 92, 24]
SWITCHES = (124, 144)


def cell(offset, text):
    text = text.replace("`", "").strip()
    if offset in SWITCHES:
        return 1.0 if text in ("2006", "on") else 0.0
    return f32(text)


def reference_stages(lines):
    for header, rows in markdown_tables(lines):
        if header[:2] != ["Stage", "Template type"]:
            continue
        offsets = [int(h.lstrip("+")) for h in header[2:-1]]
        if offsets != STAGE_COLUMNS:
            raise SystemExit("stage table columns changed: %s" % header)
        out = []
        for r in rows:
            cells = {}
            for off, text in zip(offsets, r[2:-1]):
                if text != "(template)":
                    cells[off] = cell(off, text)
            for part in filter(None, (p.strip() for p in r[-1].split(","))):
                m = re.match(r"\+(\d+)\s*=\s*(\S+)$", part)
                if not m:
                    raise SystemExit("cannot read cell: " + part)
                cells[int(m.group(1))] = cell(int(m.group(1)), m.group(2))
            out.append((r[1], cells))
        return out
    raise SystemExit("stage table not found")


def reference_words(lines):
    """{offset: value} of the record table's single words with a plain number as default."""
    for header, rows in markdown_tables(lines):
        if header[:4] != ["Offset", "Size", "Type", "Field"]:
            continue
        words = {}
        for r in rows:
            if r[1] != "4" or r[2] not in ("`int32le`", "`float32le`", "`boolxe`"):
                continue
            m = re.match(r"^(-?[\d.]+)", r[5])
            if m:
                words[int(r[0])] = f32(m.group(1))
        return words
    raise SystemExit("record table not found")


def reference_tonestacks(lines):
    text = " ".join(lines)
    m = re.search(r"Tone stack defaults \(bass, mid, treble, tone-stack id\): (.*?)\.(?:\s|$)", text)
    if not m:
        raise SystemExit("tone stack defaults not found")
    out = {}
    for name, b, mid, t, ident in re.findall(r"(Clean|Crunch|Lead) ([\d.]+), ([\d.]+), ([\d.]+), id (\d+)", m.group(1)):
        out[name] = (f32(b), f32(mid), f32(t), int(ident))
    if len(out) != 3:
        raise SystemExit("tone stack defaults: %d of 3 read" % len(out))
    return out


def test_stages(source):
    body = source[source.index("kStages[] = {"):]
    body = body[body.index("\n") + 1:body.index("};")]
    out = []
    for line in body.splitlines():
        m = re.match(r"\s*\{\s*(\d+),\s*(\d+),((?:\s*[-\w.]+,){6})(.*)\},$", line)
        if not m:
            continue
        values = [v.strip() for v in m.group(3).split(",") if v.strip()]
        cells = {}
        for off, v in zip(STAGE_COLUMNS, values):
            if v != "kTemplate":
                cells[off] = f32(v.rstrip("f"))
        for pm in re.finditer(r"\{\s*(\d+)\s*,\s*([-\d.f]+)\s*\}", m.group(4)):
            off = int(pm.group(1))
            cells[off] = cell(off, pm.group(2).rstrip("f"))
        out.append((m.group(2), cells))
    return out


def test_words(source):
    body = source[source.index("std::vector<unsigned char> expectedQuarry()"):]
    body = body[:body.index("\n}\n")]
    words = {}
    for fn, at, value in re.findall(r"put(Float|Int)\(b, (\d+), ([-\d.f]+)\)", body):
        words[int(at)] = f32(value.rstrip("f"))
    return words


def test_tonestacks(source):
    out = {}
    names = {"1624": "Clean", "1772": "Crunch", "1920": "Lead"}
    for at, b, mid, t, ident in re.findall(r"putTonestack\(b, (\d+), ([\d.]+)f, ([\d.]+)f, ([\d.]+)f, (\d+)\)", source):
        out[names[at]] = (f32(b), f32(mid), f32(t), int(ident))
    return out


# Record fields the factory code assigns by name, at their offsets.
FIELDS = {"marker": 0, "cleanGain": 2068, "crunchGain": 2072, "leadGain": 2076, "leadVolume": 2080,
          "crunchVolume": 2084, "master": 2088, "reservedA": 2092, "reservedB": 2096, "feedbackAmount": 2180,
          "outputLevel": 2184, "leadSelect": 2264, "crunchSelect": 2268, "cleanSelect": 2272}


def code_words(source):
    words = {}
    for name, value in re.findall(r"\br\.(\w+) = ([-\w.]+);", source):
        if name in FIELDS:
            v = {"true": 2006.0, "false": 0.0}.get(value)
            words[FIELDS[name]] = f32(value.rstrip("f")) if v is None else v
    return words


def code_tonestacks(source):
    slots = {"kQuarryClean": "Clean", "kQuarryCrunch": "Crunch", "kQuarryLead": "Lead"}
    knobs = dict(re.findall(r"writeTonestack\(r\.tonestacks\[(\w+)\], ([^)]*)\);", source))
    ids = dict(re.findall(r"r\.tonestacks\[(\w+)\]\.tonestackId = (\d+);", source))
    out = {}
    for slot, name in slots.items():
        b, mid, t = (f32(v.strip().rstrip("f")) for v in knobs[slot].split(","))
        out[name] = (b, mid, t, int(ids[slot]))
    return out


def check(reference, code, test):
    """Answers (values compared, mismatches), printing each mismatch."""
    lines = part_lines(reference, "15.103")
    stages = reference_stages(lines)
    words = reference_words(lines)
    tones = reference_tonestacks(lines)
    problems = 0
    compared = 0
    for label, rows in (("code", [(t, c) for _, t, c in code_rows_text(code)]), ("test", test_stages(test))):
        if len(rows) != len(stages):
            print("%s: %d stage rows, the reference has %d" % (label, len(rows), len(stages)))
            problems += 1
            continue
        for (template, cells), (ctype, ccells) in zip(stages, rows):
            compared += len(cells) + 1
            if str(template) != str(ctype):
                print("%s: template %s, the reference says %s" % (label, ctype, template))
                problems += 1
            if cells != ccells:
                print("%s stage: %s\n  reference %s" % (label, sorted(ccells.items()), sorted(cells.items())))
                problems += 1
    for label, got in (("code", code_words(code)), ("test", test_words(test))):
        for at, value in sorted(words.items()):
            compared += 1
            if got.get(at, 0.0) != value:
                print("%s: word at %d holds %s, the reference says %s" % (label, at, got.get(at, 0.0), value))
                problems += 1
    for label, got in (("code", code_tonestacks(code)), ("test", test_tonestacks(test))):
        for name, value in sorted(tones.items()):
            compared += 4
            if got.get(name) != value:
                print("%s: %s tone stack %s, the reference says %s" % (label, name, got.get(name), value))
                problems += 1
    return compared, problems


def code_rows_text(source):
    """code_rows over source text (it reads a file)."""
    import tempfile
    with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False, encoding="utf-8") as f:
        f.write(source)
        path = f.name
    try:
        return code_rows(path, "qvWriteTubeRow", {})
    finally:
        os.unlink(path)


def plant(text, old, new):
    if old not in text:
        raise SystemExit("cannot plant a slip: %r not found" % old)
    return text.replace(old, new, 1)


def main():
    args = [a for a in sys.argv[1:] if a != "--plant"]
    if not args:
        print(__doc__)
        return 2
    reference = open(args[0], encoding="utf-8").read()
    root = args[1] if len(args) > 1 else os.path.join(HERE, "..", "..")
    code = open(os.path.join(root, CODE), encoding="utf-8").read()
    test = open(os.path.join(root, TEST), encoding="utf-8").read()
    if "--plant" in sys.argv:
        slips = [
            ("reference: V2A +112", plant(reference, "| 340 | 100 | 1.5 | 500 |", "| 340 | 100 | 1.5 | 50 |"), code, test),
            ("code: lead volume", reference, plant(code, "r.leadVolume = 7.0f;", "r.leadVolume = 8.0f;"), test),
            ("test: lead tone stack", reference, code, plant(test, "putTonestack(b, 1920, 5.5f", "putTonestack(b, 1920, 5.0f")),
        ]
        for name, ref, c, t in slips:
            _, found = check(ref, c, t)
            print("planted slip (%s): %s" % (name, "caught" if found else "MISSED"))
            if not found:
                return 1
    compared, problems = check(reference, code, test)
    print("%d values compared, %d mismatches" % (compared, problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
