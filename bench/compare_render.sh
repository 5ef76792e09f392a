#!/usr/bin/env bash
# Side by side on the same files, to be run on a quiet machine:
#   nimbo-render (PNG 1000x700) against pandas + matplotlib and gnuplot (pngcairo) on a
#   1,000,000-line file; nimbo-render alone on 10,000,000 lines and on 100 lines. Wall times
#   through hyperfine, peak memory through /usr/bin/time. Build first (Release for figures):
#     cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release && cmake --build build-release \
#       --target nimbo-render asc-gen
#   bench/compare_render.sh [BIN_DIR]        (default build/bin)
# QM_SKIP_GNUPLOT=1 leaves gnuplot out (it takes half a minute a run).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(cd "${1:-build/bin}" && pwd)
dir=${QM_BENCH_DIR:-${TMPDIR:-/tmp}/qm_compare_render}
mkdir -p "$dir"
for n in 100 1000000 10000000; do
  [ -s "$dir/l$n.asc" ] || "$bin/asc-gen" --lines "$n" --interval 30 "$dir/l$n.asc"
done
cat >"$dir/plot.py" <<'PY'
import sys
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
import pandas as pd
src, out = sys.argv[1], sys.argv[2]
df = pd.read_csv(src, skiprows=6, header=None, names=["t", "p", "d", "h"], skipinitialspace=True)
when = pd.to_datetime(df["d"] + " " + df["h"], format="%Y-%m-%d %H:%M:%S")
fig, ax = plt.subplots(figsize=(10, 7), dpi=100)
ax.plot(when, df["t"], color="red", linewidth=1)
ax2 = ax.twinx()
ax2.plot(when, df["p"], color="blue", linewidth=1)
ax.set_title("QMX 12 Data")
fig.savefig(out)
PY
gp() {
  echo "set terminal pngcairo size 1000,700; set output \"$dir/gnuplot.png\"; set datafile commentschars \"*s#\";" \
       "set xdata time; set timefmt \"%Y-%m-%d, %H:%M:%S\"; set format x \"%m/%d\"; set y2tics; set ytics nomirror;" \
       "plot \"$1\" using 3:1 with lines lc rgb \"red\", \"\" using 3:2 axes x1y2 with lines lc rgb \"blue\""
}
render="$bin/nimbo-render --size 1000x700"
# Debian's interpreter first: a Python of its own in PATH may lack the packages.
py=python3
/usr/bin/python3 -c 'import pandas, matplotlib' 2>/dev/null && py=/usr/bin/python3
# nimbo-render reads nimbo.cfg from the working folder: run where there is none.
cd "$dir"
rm -f nimbo.cfg
echo "== memory (peak RSS) and one wall time each"
for n in 100 1000000 10000000; do
  /usr/bin/time -f "nimbo-render $n lines: %e s, %M KB" $render "l$n.asc" out.png
done
/usr/bin/time -f "pandas+matplotlib 1M: %e s, %M KB" $py plot.py l1000000.asc mpl.png
if [ -z "${QM_SKIP_GNUPLOT:-}" ]; then
  /usr/bin/time -f "gnuplot 1M: %e s, %M KB" gnuplot -e "$(gp l1000000.asc)"
fi
echo "== hyperfine"
hyperfine -N --warmup 2 --runs 20 "$render l100.asc out.png"
hyperfine -N --warmup 1 --runs 10 "$render l1000000.asc out.png"
hyperfine -N --warmup 1 --runs 5 "$render l10000000.asc out.png"
cmds=("$render l1000000.asc out.png" "$py plot.py l1000000.asc mpl.png")
[ -z "${QM_SKIP_GNUPLOT:-}" ] && cmds+=("gnuplot -e '$(gp l1000000.asc)'")
hyperfine --warmup 1 --runs 3 "${cmds[@]}"
