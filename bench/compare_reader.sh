#!/usr/bin/env bash
# The terminal's reader side (bench_reader_side) of a baseline revision against this working
# tree, built alike and run one after the other in one invocation; prints both and the ratios.
#
#   bench/compare_reader.sh [--baseline REV] [--baseline-bench-source REV:PATH] [--rounds N]
#                           [-- BENCH_ARGS...]
#
# --baseline REV   the revision to compare with (default: the commit below, the terminal
#                  before its core became one session).
# --baseline-bench-source REV:PATH
#                  the benchmark source built into the baseline, since the baseline may have
#                  none or one for another API (default: the benchmark as first written for
#                  that terminal).
# --rounds N       runs each program N times (default 2), in the order baseline, current,
#                  current, baseline, ... so that a load that rises or falls meanwhile weighs
#                  on both alike; the table shows the medians of the rounds.
# BENCH_ARGS go to both programs, e.g. --benchmark_filter=capture:0 or
# --benchmark_repetitions=3 (the table then shows the medians).
#
# The baseline is checked out in a temporary worktree (removed at the end) and built there;
# this tree builds into build-release. Both are Release builds of the benchmark target alone,
# through ccache as the project's CMakeLists.txt sets it up, so an unchanged source compiles
# once. Run it on a quiet machine: the figures are CPU times and a rate through two threads.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

baseline=75dca111e2694a70d2c6642df4f1ca1be530d341
bench_source=d1e2bb4c068f180d5c3a9bcd823269775ebf2cc6:bench/reader_side.cpp
bench_args=()
rounds=2
while [ $# -gt 0 ]; do
  case "$1" in
    --baseline) baseline=$2; shift 2 ;;
    --baseline=*) baseline=${1#*=}; shift ;;
    --baseline-bench-source) bench_source=$2; shift 2 ;;
    --baseline-bench-source=*) bench_source=${1#*=}; shift ;;
    --rounds) rounds=$2; shift 2 ;;
    --rounds=*) rounds=${1#*=}; shift ;;
    --) shift; bench_args=("$@"); break ;;
    -h|--help) sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "compare_reader.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
case "$rounds" in ''|*[!0-9]*|0) echo "compare_reader.sh: --rounds takes a number from 1" >&2; exit 2 ;; esac
base_commit=$(git rev-parse --verify "$baseline^{commit}") || { echo "compare_reader.sh: no revision $baseline" >&2; exit 2; }
git cat-file -e "$bench_source" 2>/dev/null || { echo "compare_reader.sh: no file $bench_source" >&2; exit 2; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/qm_compare_reader.XXXXXX")
worktree=$tmp/baseline
cleanup() {
  git -C "$root" worktree remove --force "$worktree" >/dev/null 2>&1 || true
  rm -rf "$tmp"
  git -C "$root" worktree prune
}
trap cleanup EXIT
trap 'exit 130' INT TERM  # through the EXIT trap

git worktree add --detach -q "$worktree" "$base_commit"
git show "$bench_source" >"$worktree/bench/reader_side.cpp"
# A baseline older than the benchmark links it to nothing of the terminal's.
if ! grep -q bench_reader_side "$worktree/bench/CMakeLists.txt"; then
  printf 'target_link_libraries(bench_reader_side PRIVATE corvane_session)\n' >>"$worktree/bench/CMakeLists.txt"
fi

build() {  # source folder, build folder
  echo "== building bench_reader_side in $2" >&2
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DCMAKE_UNITY_BUILD=ON >/dev/null
  cmake --build "$2" -j"$(nproc)" --target bench_reader_side >/dev/null
}
"$root/scripts/setup"
build "$worktree" "$worktree/build-release"
build "$root" "$root/build-release"

current_desc="$(git -C "$root" rev-parse --short HEAD)$(git -C "$root" diff --quiet HEAD -- . 2>/dev/null || echo +changes)"
run() {  # label, binary, json output
  echo "== $1" >&2
  QT_QPA_PLATFORM=offscreen "$2" --benchmark_out="$3" --benchmark_out_format=json "${bench_args[@]}" >&2
}
base_label="baseline $(git rev-parse --short "$base_commit") (bench source $bench_source)"
for ((r = 1; r <= rounds; r++)); do
  order=(baseline current)
  [ $((r % 2)) -eq 0 ] && order=(current baseline)
  for side in "${order[@]}"; do
    if [ "$side" = baseline ]; then
      run "round $r: $base_label" "$worktree/build-release/bin/bench_reader_side" "$tmp/baseline.$r.json"
    else
      run "round $r: current $current_desc" "$root/build-release/bin/bench_reader_side" "$tmp/current.$r.json"
    fi
  done
done

python3 - "$tmp" "$rounds" "$(git rev-parse --short "$base_commit")" "$current_desc" <<'PY'
import json, statistics, sys

def figures(path):
    """Per benchmark: its counters (the median when repeated) or its error."""
    runs, medians = {}, {}
    for b in json.load(open(path))["benchmarks"]:
        name = b.get("run_name", b["name"])
        if b.get("error_occurred"):
            runs[name] = b.get("error_message", "error")
        elif b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians[name] = b
        else:
            runs.setdefault(name, b)
    runs.update(medians)
    return runs

def rounds(side):
    """Per benchmark: the median of each counter over the rounds, or the first error."""
    merged = {}
    for r in range(1, int(sys.argv[2]) + 1):
        for name, f in figures(f"{sys.argv[1]}/{side}.{r}.json").items():
            merged.setdefault(name, []).append(f)
    out = {}
    for name, runs in merged.items():
        errors = [f for f in runs if isinstance(f, str)]
        out[name] = errors[0] if errors else {
            k: statistics.median(f[k] for f in runs) for k in runs[0] if all(isinstance(f.get(k), (int, float)) for f in runs)}
    return out

base, cur = rounds("baseline"), rounds("current")
columns = [("reader_ns_per_byte", "reader CPU ns/byte", "{:.0f}"),
           ("gui_ns_per_byte", "GUI CPU ns/byte", "{:.0f}"),
           ("chars_per_s", "chars/s to display", "{:.0f}")]
print()
print(f"baseline {sys.argv[3]} against current {sys.argv[4]}, medians of {sys.argv[2]} round(s) (ratio = current / baseline)")
for name in dict.fromkeys(list(base) + list(cur)):
    print(f"\n{name}")
    b, c = base.get(name, "not run"), cur.get(name, "not run")
    if isinstance(b, str) or isinstance(c, str):
        print(f"  baseline: {b if isinstance(b, str) else 'ok'}; current: {c if isinstance(c, str) else 'ok'}")
        continue
    print(f"  {'':22}{'baseline':>12}{'current':>12}{'ratio':>8}")
    for key, label, fmt in columns:
        bv, cv = b.get(key), c.get(key)
        if bv is None or cv is None:
            continue
        ratio = f"{cv / bv:.2f}" if bv else "-"
        print(f"  {label:22}{fmt.format(bv):>12}{fmt.format(cv):>12}{ratio:>8}")
PY
