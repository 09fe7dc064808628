#!/usr/bin/env bash
# The door's sender reading a 20 MB file straight from a disc image against
# the same file on a directory drive, through line_sim to lrzsz's rb.
#   bench/run_image_bench.sh [build-dir] [rounds]
# Each round sends D:\BIG20M.BIN (a folder) and E:\BIG20M.BIN (an ISO image
# of that folder made by genisoimage) once; medians over the rounds.
# Prints the data-phase throughput and the sender's CPU seconds per MB of
# each, and the ratios image / directory.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${2:-9}
sim="$build/line_sim"
ours="$build/sender_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree" "$work/out/dosdevices"
head -c $((20 * 1024 * 1024)) /dev/urandom >"$work/tree/BIG20M.BIN"
genisoimage -quiet -o "$work/disc.iso" "$work/tree"
ln -s "$work/tree" "$work/out/dosdevices/d:"
ln -s "$work/disc.iso" "$work/out/dosdevices/e:"
size=$(stat -c %s "$work/tree/BIG20M.BIN")
mark=$(( (size + 1023) / 1024 * 1029 + 133 ))

field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }

# One send from drive $1; prints "B/s CPU-s/MB", or fails when the bytes differ.
send() {
  rm -f "$work/out/BIG20M.BIN"
  local out
  out=$(cd "$work/out" && "$sim" --mark "$mark" --watch . -- "$ours" y "$1:\\BIG20M.BIN" -- rb -y -u -q 2>/dev/null) || true
  cmp -s "$work/out/BIG20M.BIN" "$work/tree/BIG20M.BIN" || { echo "drive $1: the received file differs" >&2; exit 1; }
  awk -v s="$size" -v d="$(field data_s "$out")" -v u="$(field sender_user_s "$out")" \
      -v y="$(field sender_sys_s "$out")" 'BEGIN { printf "%.0f %.5f\n", s / d, (u + y) / (s / 1048576) }'
}

# The two drives take turns round by round; each figure is the median of its
# rounds with the lowest and highest beside it, and the ratio is taken round
# by round (so a slow stretch of the shared machine falls on both).
dir_bps=(); dir_cpu=(); img_bps=(); img_cpu=(); ratio=()
for ((r = 1; r <= rounds; r++)); do
  read -r bps cpu < <(send D)
  dir_bps+=("$bps"); dir_cpu+=("$cpu")
  read -r ibps icpu < <(send E)
  img_bps+=("$ibps"); img_cpu+=("$icpu")
  ratio+=("$(awk -v a="$ibps" -v b="$bps" 'BEGIN { printf "%.4f", a / b }')")
  echo "round $r done" >&2
done
# "median (lowest to highest)" of the numbers given.
spread() { printf "%s\n" "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%s (%s to %s)", v[int((NR + 1) / 2)], v[1], v[NR] }'; }
printf "YModem 20 MB, door -> rb, %d rounds taking turns: median (lowest to highest)\n" "$rounds"
printf "%-24s data B/s %s   CPU s/MB %s\n" "directory drive (D:)" "$(spread "${dir_bps[@]}")" "$(spread "${dir_cpu[@]}")"
printf "%-24s data B/s %s   CPU s/MB %s\n" "ISO image drive (E:)" "$(spread "${img_bps[@]}")" "$(spread "${img_cpu[@]}")"
printf "%-24s data rate %s\n" "image / directory" "$(spread "${ratio[@]}")"
