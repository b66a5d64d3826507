#!/usr/bin/env bash
# bench-compare: times two dat-tool binaries side by side on every dat-tool command that
# `make bench` times (scripts/bench.sh) and checks that both produce the same bytes.
#
#   scripts/bench-compare.sh OLD_TOOL NEW_TOOL [RUNS]      RUNS defaults to 7
#
# e.g. an old build from a worktree of the baseline commit against the current one:
#   git worktree add --detach ../old BASE && cmake -S ../old -B ../old/build -G Ninja \
#     -DCMAKE_BUILD_TYPE=Release && cmake --build ../old/build --target dat-tool
#   scripts/bench-compare.sh ../old/build/dat-tool build/dat-tool > compare.md
#
# Needs the inputs in bench/data/ (build/bench/make-bench-data bench/data, or one `make bench`)
# and the timer build/bench/bench-run (BENCH_RUN=PATH for another one).
#
# Each row runs old and new alternately (old, new, old, new, ...), RUNS times each, every run
# pinned to core 0, so that a change in the load of a shared machine hits both alike; the medians
# of CPU time (user + system) are compared, which one unlucky run cannot move. tsy-pack rows run
# at most 3 times each: one run takes seconds. Before the timed runs, one untimed run of each
# binary warms the page cache and keeps what it writes: its stdout, its stderr and the file it
# writes, if any (every command writes as ./out from a working directory of its own, so that the
# two runs print the same path). These are compared with cmp; the table on stdout is followed by
# "outputs identical" or the list of what differs, in which case the exit status is 1. Progress
# goes to stderr.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 OLD_TOOL NEW_TOOL [RUNS]" >&2
  exit 2
fi
runs=${3:-7}
root=$(cd "$(dirname "$0")/.." && pwd)
data=$root/bench/data
timer=${BENCH_RUN:-$root/build/bench/bench-run}

log() { echo "bench-compare: $*" >&2; }
die() {
  echo "bench-compare: FAILED: $*" >&2
  exit 1
}

[[ $runs =~ ^[1-9][0-9]*$ ]] || die "RUNS must be a positive number, not '$runs'"
pack_runs=$((runs < 3 ? runs : 3))
for need in taskset cmp awk sort; do
  command -v "$need" >/dev/null || die "$need is not installed"
done
[ -x "$timer" ] || die "$timer is missing; build the bench-run target or set BENCH_RUN"
for input in cell_1m.dat cell_1m.check portal.dat portal.check pack tsy_1m.tsy tsy_1m.check \
  spells.dat; do
  [ -e "$data/$input" ] || die "$data/$input is missing; run build/bench/make-bench-data bench/data"
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin" "$tmp/old" "$tmp/new"
# Copies, because a shared build directory can be relinked while the comparison runs.
cp "$1" "$tmp/bin/old"
cp "$2" "$tmp/bin/new"

differ=()
table=()

median() {  # VALUES...
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END {
    printf "%.1f\n", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

# compare RUNS LABEL ARGS...: one row; ARGS are dat-tool's arguments.
compare() {
  local n=$1 label=$2 who i cpu rss
  shift 2
  local -a old_cpu=() new_cpu=()
  local -A peak=([old]=0 [new]=0)
  log "$label"
  for who in old new; do
    (cd "$tmp/$who" && taskset -c 0 "$tmp/bin/$who" "$@" >stdout 2>stderr) ||
      die "$who: dat-tool $*: $(cat "$tmp/$who/stderr")"
  done
  for i in stdout stderr out; do
    [ -e "$tmp/old/$i" ] || [ -e "$tmp/new/$i" ] || continue
    cmp -s "$tmp/old/$i" "$tmp/new/$i" || differ+=("$label: $i")
  done
  rm -f "$tmp"/{old,new}/out
  for ((i = 0; i < n; i++)); do
    for who in old new; do
      (cd "$tmp/$who" &&
        taskset -c 0 "$timer" -n 1 -o "$tmp/stats" -- "$tmp/bin/$who" "$@" >/dev/null 2>stderr) ||
        die "$who: dat-tool $*: $(cat "$tmp/$who/stderr")"
      # Removed at once: a written file left dirty in the page cache has its writeback charged
      # to whichever run comes next, enough to double a tsy-pack row.
      rm -f "$tmp/$who/out"
      read -r _ cpu rss <"$tmp/stats"
      if [ "$who" = old ]; then old_cpu+=("$cpu"); else new_cpu+=("$cpu"); fi
      if [ "$rss" -gt "${peak[$who]}" ]; then peak[$who]=$rss; fi
    done
  done
  rm -f "$tmp"/{old,new}/{stdout,stderr}
  table+=("$(awk -v label="$label" -v o="$(median "${old_cpu[@]}")" \
    -v n="$(median "${new_cpu[@]}")" -v orss="${peak[old]}" -v nrss="${peak[new]}" 'BEGIN {
      printf "| %s | %.1f | %.1f | %.3f | %.1f MiB | %.1f MiB |", label, o / 1000, n / 1000,
        (o > 0 ? n / o : 0), orss / 1024, nrss / 1024 }')")
  log "${table[-1]}"
}

started=$(date -u '+%Y-%m-%d %H:%M:%S UTC')
start_load=$(cut -d' ' -f1-3 /proc/loadavg)
SECONDS=0

for name in cell_1m portal; do
  file=$data/$name.dat
  key=0x$(head -1 "$data/$name.check")
  compare "$runs" "\`meta\` $name.dat" meta "$file"
  compare "$runs" "\`info\` $name.dat" info "$file" "$key"
  compare "$runs" "\`list\` $name.dat" list "$file"
  compare "$runs" "\`export\` one resource of $name.dat" export "$file" "$key" -o out
done

compare "$pack_runs" "\`tsy-pack -c\` of pack/" tsy-pack -c "$data/pack" out
compare "$pack_runs" "\`tsy-pack\` of pack/" tsy-pack "$data/pack" out

tsy=$data/tsy_1m.tsy
read -r key ns <"$data/tsy_1m.check"
compare "$runs" "\`export\` one entry of tsy_1m.tsy" export "$tsy" "0x$key" --namespace "$ns" -o out
compare "$runs" "\`meta\` tsy_1m.tsy" meta "$tsy"
compare "$runs" "\`list\` tsy_1m.tsy" list "$tsy"

compare "$runs" "\`spell-export\` of 10,000 spells" spell-export "$data/spells.dat"

echo "# dat-tool: old against new"
echo
echo "- old: \`$1\` (sha256 $(sha256sum "$tmp/bin/old" | cut -c1-12))"
echo "- new: \`$2\` (sha256 $(sha256sum "$tmp/bin/new" | cut -c1-12))"
echo "- $started, $(nproc) cores ($(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)),"
echo "  load average $start_load at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end;"
echo "  $((SECONDS / 60)) min $((SECONDS % 60)) s in all"
echo "- old and new alternate, RUNS=$runs timed runs of each ($pack_runs for tsy-pack), pinned to core 0, warm"
echo "  page cache, output to /dev/null or ./out. CPU = user + system, median of the runs; peak RSS ="
echo "  the largest of the runs."
echo
echo "| row | old median CPU ms | new median CPU ms | new/old | old peak RSS | new peak RSS |"
echo "|---|---:|---:|---:|---:|---:|"
printf '%s\n' "${table[@]}"
echo
if [ ${#differ[@]} -eq 0 ]; then
  echo "outputs identical"
else
  echo "outputs differ:"
  printf -- '- %s\n' "${differ[@]}"
  exit 1
fi
