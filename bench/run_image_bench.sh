#!/usr/bin/env bash
# The door's sender reading a 20 MB file straight from a disc image against
# the same file on a directory drive, through line_sim to lrzsz's rb.
#   bench/run_image_bench.sh [build-dir] [rounds]
# Each round sends D:\BIG20M.BIN (a folder) and E:\BIG20M.BIN (an ISO image
# of that folder made by genisoimage) once; the best round of each counts.
# Prints the data-phase throughput and the sender's CPU seconds per MB of
# each, and the ratios image / directory.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${2:-5}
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

best_dir_bps=0; best_dir_cpu=1e9; best_img_bps=0; best_img_cpu=1e9
for ((r = 1; r <= rounds; r++)); do
  read -r bps cpu < <(send D)
  awk -v a="$bps" -v b="$best_dir_bps" 'BEGIN { exit !(a > b) }' && best_dir_bps=$bps
  awk -v a="$cpu" -v b="$best_dir_cpu" 'BEGIN { exit !(a < b) }' && best_dir_cpu=$cpu
  read -r bps cpu < <(send E)
  awk -v a="$bps" -v b="$best_img_bps" 'BEGIN { exit !(a > b) }' && best_img_bps=$bps
  awk -v a="$cpu" -v b="$best_img_cpu" 'BEGIN { exit !(a < b) }' && best_img_cpu=$cpu
  echo "round $r done" >&2
done
printf "%-28s %12s %12s\n" "YModem 20 MB, door -> rb" "data B/s" "CPU s/MB"
printf "%-28s %12.0f %12.5f\n" "directory drive (D:)" "$best_dir_bps" "$best_dir_cpu"
printf "%-28s %12.0f %12.5f\n" "ISO image drive (E:)" "$best_img_bps" "$best_img_cpu"
awk -v a="$best_img_bps" -v b="$best_dir_bps" -v c="$best_img_cpu" -v d="$best_dir_cpu" \
  'BEGIN { printf "%-28s %12.3f %12.3f\n", "image / directory", a / b, c / d }'
