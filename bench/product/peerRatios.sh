#!/usr/bin/env bash
# The engine against the Guitarix LV2 peers, before and after, in one session:
# bench_peerRatios.cpp built against an earlier build of the engine ("before",
# compiled with that tree's headers and linked with its libraries, as its
# qvInstructionProbe is) and this build's bench_product_peerRatios ("after")
# run in alternate rounds, each pinned to the same processor, each round's
# rows in random order. Prints the median real-time factors and the ratios of
# ours to the peer measured in the same process (> 1: ours faster), with the
# rounds' range.
#
#   bench/product/peerRatios.sh --before BUILD [--after BUILD] [--rounds N] [--cpu N] [--out DIR]
#
# BUILD: a configured and built tree's build folder. Defaults: --after build, 6 rounds of 3
# repetitions, the first processor this shell may use, a fresh folder for the
# before program and the rounds' JSON.
set -euo pipefail

before=""
after=build
rounds=6
cpu=""
out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --before) before="$2"; shift 2 ;;
    --after) after="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --cpu) cpu="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    *) echo "peerRatios.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$before" ] || { echo "peerRatios.sh: name the earlier build with --before BUILD" >&2; exit 2; }
here="$(cd "$(dirname "$0")" && pwd)"
after="$(cd "$after" && pwd)"
before="$(cd "$before" && pwd)"
[ -n "$out" ] || out="$(mktemp -d)"
mkdir -p "$out"
[ -n "$cpu" ] || cpu="$(taskset -cp $$ | sed 's/.*: *//; s/[-,].*//')"

# The before program: the probe's compile and link lines from the earlier build
# (its headers first; the benchmarks' own headers from this tree).
ninja_file="$before/build.ninja"
source_before="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$before/CMakeCache.txt")"
field() {  # field <build statement prefix> <variable>
  awk -v head="$1" -v key="  $2 = " 'index($0, head) == 1 { on = 1; next }
    on && index($0, key) == 1 { print substr($0, length(key) + 1); exit }
    on && $0 == "" { on = 0 }' "$ninja_file"
}
probe_object="build bench/product/CMakeFiles/qvInstructionProbe.dir/qvInstructionProbe.cpp.o:"
defines="$(field "$probe_object" DEFINES | sed 's/-DQUOVANE_SHARE_DIR=[^ ]*//')"
flags="$(field "$probe_object" FLAGS)"
includes="$(field "$probe_object" INCLUDES)"
libraries="$(field "build bench/product/qvInstructionProbe:" LINK_LIBRARIES)"
program_before="$out/bench_peerRatios_before"
(cd "$before" && eval g++ $flags $defines "-DQUOVANE_SHARE_DIR=\\\"$before/share/quovane\\\"" $includes "-I$here/../.." \
   "$here/bench_peerRatios.cpp" -o "$program_before" $libraries \
   $(pkg-config --cflags --libs lilv-0) -lbenchmark -lpthread)
program_after="$after/bench/product/bench_product_peerRatios"
[ -x "$program_after" ] || { echo "peerRatios.sh: build bench_product_peerRatios in $after first" >&2; exit 1; }
echo "before: $program_before (engine of $source_before)"
echo "after:  $program_after"

for r in $(seq 1 "$rounds"); do
  for side in before after; do
    program="program_$side"
    QV_BENCH_CPU="$cpu" "${!program}" --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true \
      --benchmark_min_time=0.3 --benchmark_out="$out/$side-$r.json" --benchmark_out_format=json \
      > "$out/$side-$r.log" 2>&1
  done
  echo "round $r of $rounds"
done

python3 - "$out" "$rounds" <<'EOF'
import json, statistics, sys
folder, rounds = sys.argv[1], int(sys.argv[2])
def rows(path):
    got = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("run_type") != "iteration" or "rtf" not in b:
            continue
        got.setdefault(b["run_name"].split("/")[1], []).append(b["rtf"])
    return got
ours = ["Basalt", "Cobalt", "Diruzeruvu", "Heron", "Meridian", "Quarry", "cabinet"]
# The 64-bit engine's rows (the amplifiers' names with 64).
ours += [name + "64" for name in ours if name != "cabinet"]
table = {"before": {}, "after": {}}
for side in ("before", "after"):
    for r in range(1, rounds + 1):
        for name, values in rows(f"{folder}/{side}-{r}.json").items():
            table.setdefault(side, {}).setdefault(name, []).append(statistics.median(values))
def peer(name):
    return "gx_cabinet" if name == "cabinet" else "gx_amp_stereo"
print()
for p in ("gx_amp_stereo", "gx_cabinet"):
    values = table["before"].get(p, []) + table["after"].get(p, [])
    if values:
        print(f"{p}: rtf {statistics.median(values):.1f}")
print()
print("| ours | rtf before | rtf after | ratio before | ratio after | after / before |")
print("|---|---|---|---|---|---|")
for name in ours:
    cells = []
    ratios = {}
    for side in ("before", "after"):
        o, g = table[side].get(name), table[side].get(peer(name))
        if not o or not g:
            ratios[side] = None
            continue
        per_round = [a / b for a, b in zip(o, g)]
        ratios[side] = (statistics.median(per_round), min(per_round), max(per_round))
    speed = [f"{statistics.median(table[s][name]):.1f}" if table[s].get(name) else "-" for s in ("before", "after")]
    shown = [f"{v[0]:.2f} [{v[1]:.2f}–{v[2]:.2f}]" if v else "-" for v in (ratios["before"], ratios["after"])]
    gain = "-"
    if table["before"].get(name) and table["after"].get(name):
        gain = f"{statistics.median(table['after'][name]) / statistics.median(table['before'][name]):.2f}"
    print(f"| {name} vs {peer(name)} | {speed[0]} | {speed[1]} | {shown[0]} | {shown[1]} | {gain} |")
EOF
