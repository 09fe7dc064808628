#!/usr/bin/env bash
# Measures the door's sender against lrzsz's senders through line_sim.
#   bench/run_sender_bench.sh [build-dir]
# Prints one table row per run; see bench/README.md for what the columns mean.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
sim="$build/line_sim"
ours="$build/sender_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/out"
head -c $((20 * 1024 * 1024)) /dev/urandom >"$work/in/BIG20M.BIN"
head -c $((256 * 1024)) /dev/urandom >"$work/in/F256K.BIN"

field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }

# run LABEL FILE BPS DELAY_MS KIND -- SENDER... -- RECEIVER...
run() {
  local label=$1 file=$2 bps=$3 delay=$4 kind=$5
  shift 5
  local size blocks mark
  size=$(stat -c %s "$work/in/$file")
  blocks=$(((size + 1023) / 1024))
  mark=$((blocks * 1029))
  [ "$kind" = ymodem ] && mark=$((mark + 133))
  rm -f "$work/out/"*
  local out
  out=$(cd "$work/out" && "$sim" --bps "$bps" --delay "$delay" --mark "$mark" --watch . "$@" 2>/dev/null) || true
  local got="$work/out/$file"
  [ -f "$work/out/OUT.BIN" ] && got="$work/out/OUT.BIN"
  local ok=bad
  if [ -f "$got" ] && cmp -s -n "$size" "$got" "$work/in/$file"; then ok=ok; fi
  local data session user sys
  data=$(field data_s "$out")
  session=$(field receiver_s "$out")
  user=$(field sender_user_s "$out")
  sys=$(field sender_sys_s "$out")
  awk -v l="$label" -v s="$size" -v d="$data" -v t="$session" -v u="$user" -v y="$sys" -v ok="$ok" 'BEGIN {
    printf "%-34s %10.0f %10.0f %9.4f %s\n", l, (d > 0 ? s / d : 0), s / t, (u + y) / (s / 1048576), ok }'
}

# syscalls LABEL FILE -- SENDER... -- RECEIVER...: system calls of the sender per 1024-byte block.
syscalls() {
  local label=$1 file=$2
  shift 2
  local size blocks
  size=$(stat -c %s "$work/in/$file")
  blocks=$(((size + 1023) / 1024))
  rm -f "$work/out/"* "$work/strace.txt"
  local args=("$@") sender=() receiver=() i=1
  while [ "${args[$i]}" != "--" ]; do sender+=("${args[$i]}"); i=$((i + 1)); done
  receiver=("${args[@]:$((i + 1))}")
  (cd "$work/out" && "$sim" -- strace -f -c -o "$work/strace.txt" "${sender[@]}" -- "${receiver[@]}" >/dev/null 2>&1) || true
  local calls
  calls=$(awk '$NF == "total" {print $4}' "$work/strace.txt")
  awk -v l="$label" -v c="$calls" -v b="$blocks" 'BEGIN { printf "%-34s %8.2f syscalls/block\n", l, c / b }'
}

printf "%-34s %10s %10s %9s %s\n" "run" "data B/s" "session" "CPU s/MB" "file"
echo "== 20 MB over a raw pty =="
run "YModem      door  -> rb"      BIG20M.BIN 0 0 ymodem -- "$ours" y "$work/in/BIG20M.BIN" -- rb -y -u -q
run "YModem      sb    -> rb"      BIG20M.BIN 0 0 ymodem -- sb -q "$work/in/BIG20M.BIN" -- rb -y -u -q
run "XModem-1K   door  -> rx -c"   BIG20M.BIN 0 0 xmodem -- "$ours" 1 "$work/in/BIG20M.BIN" -- rx -c -q OUT.BIN
run "XModem-1K   sx -k -> rx -c"   BIG20M.BIN 0 0 xmodem -- sx -k -q "$work/in/BIG20M.BIN" -- rx -c -q OUT.BIN
run "YModem-G    door  -> G recv"  BIG20M.BIN 0 0 ymodem -- "$ours" g "$work/in/BIG20M.BIN" -- @ymodem-g
for delay in 0 10 50; do
  echo "== 256 KB at 115200 bit/s, round trip $((2 * delay)) ms =="
  run "YModem      door  -> rb"     F256K.BIN 115200 "$delay" ymodem -- "$ours" y "$work/in/F256K.BIN" -- rb -y -u -q
  run "YModem      sb    -> rb"     F256K.BIN 115200 "$delay" ymodem -- sb -q "$work/in/F256K.BIN" -- rb -y -u -q
  run "XModem-1K   door  -> rx -c"  F256K.BIN 115200 "$delay" xmodem -- "$ours" 1 "$work/in/F256K.BIN" -- rx -c -q OUT.BIN
  run "XModem-1K   sx -k -> rx -c"  F256K.BIN 115200 "$delay" xmodem -- sx -k -q "$work/in/F256K.BIN" -- rx -c -q OUT.BIN
  run "YModem-G    door  -> G recv" F256K.BIN 115200 "$delay" ymodem -- "$ours" g "$work/in/F256K.BIN" -- @ymodem-g
done
echo "== system calls of the sender, 20 MB over a raw pty =="
syscalls "YModem      door  -> rb"    BIG20M.BIN -- "$ours" y "$work/in/BIG20M.BIN" -- rb -y -u -q
syscalls "YModem      sb    -> rb"    BIG20M.BIN -- sb -q "$work/in/BIG20M.BIN" -- rb -y -u -q
syscalls "XModem-1K   door  -> rx -c" BIG20M.BIN -- "$ours" 1 "$work/in/BIG20M.BIN" -- rx -c -q OUT.BIN
syscalls "XModem-1K   sx -k -> rx -c" BIG20M.BIN -- sx -k -q "$work/in/BIG20M.BIN" -- rx -c -q OUT.BIN
syscalls "YModem-G    door  -> G recv" BIG20M.BIN -- "$ours" g "$work/in/BIG20M.BIN" -- @ymodem-g
