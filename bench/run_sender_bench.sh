#!/usr/bin/env bash
# Measures the door's sender against lrzsz's senders through line_sim, like
# with like: YModem (1 KB blocks) against `sb -k`, XModem-1K against `sx -k`,
# each pair on the same simulated line, to the same receiver (rb -y -u,
# rx -c), in the same run, the two senders taking turns round by round.
# YModem-G has no lrzsz sender (sb answers "G" like "C"); it is shown beside
# the YModem rows.
#   bench/run_sender_bench.sh [build-dir] [rounds] [sections...]
# sections: raw (20 MB over a raw pty), 0, 20, 100 (256 KB at 115200 bit/s
# with that round trip in ms), batch (five files over a raw pty), syscalls;
# startup (the CPU of a program start); all of them by default. Every figure is the best of its rounds (3 by
# default). See bench/README.md for what the columns mean.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${2:-3}
shift $(($# > 2 ? 2 : $#))
sections=${*:-raw 0 20 100 batch syscalls startup}
sim="$build/line_sim"
ours="$build/sender_bench"
for p in "$sim" "$ours"; do [ -x "$p" ] || { echo "missing $p (build the targets line_sim and sender_bench)" >&2; exit 1; }; done
for p in sb sx rb rx; do command -v "$p" >/dev/null || { echo "$p (lrzsz) is needed" >&2; exit 1; }; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/out"
head -c $((20 * 1024 * 1024)) /dev/urandom >"$work/in/BIG20M.BIN"
head -c $((256 * 1024)) /dev/urandom >"$work/in/F256K.BIN"
# Whole KBs: a tail under 1 KB goes in blocks of different sizes from the two
# senders, which the count of bytes for the data phase cannot follow.
for i in 1 2 3 4 5; do head -c $(((64 + i) * 1024)) /dev/urandom >"$work/in/PART$i.BIN"; done
batch="PART1.BIN PART2.BIN PART3.BIN PART4.BIN PART5.BIN"

field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }

# once BPS DELAY_MS KIND FILES -- SENDER... -- RECEIVER...: one run; prints
# "data_bs session_bs sender_bs cpu_mb ok": payload / seconds from the
# receiver's first byte until it had every data block; payload / seconds
# until the receiver program ended (the caller's whole session); payload /
# seconds until the sender program ended; the sender's CPU seconds per MB.
once() {
  local bps=$1 delay=$2 kind=$3 files=$4
  shift 4
  local size=0 mark=0 f s
  for f in $files; do
    s=$(stat -c %s "$work/in/$f")
    size=$((size + s))
    if [ "$kind" = ymodem ]; then
      # block 0, the 1 KB blocks, and the door's tail of under 1 KB in 128-byte blocks
      mark=$((mark + 133 + s / 1024 * 1029 + (s % 1024 + 127) / 128 * 133))
    else
      mark=$((mark + (s + 1023) / 1024 * 1029))
    fi
  done
  rm -f "$work/out/"*
  local out ok=ok
  out=$(cd "$work/out" && "$sim" --bps "$bps" --delay "$delay" --mark "$mark" --watch . "$@" 2>/dev/null) || ok=bad
  for f in $files; do
    local got="$work/out/$f"
    [ -f "$work/out/OUT.BIN" ] && got="$work/out/OUT.BIN"
    if ! [ -f "$got" ] || ! cmp -s -n "$(stat -c %s "$work/in/$f")" "$got" "$work/in/$f"; then ok=bad; fi
  done
  awk -v s="$size" -v d="$(field data_s "$out")" -v t="$(field receiver_s "$out")" -v e="$(field sender_s "$out")" \
    -v u="$(field sender_user_s "$out")" -v y="$(field sender_sys_s "$out")" -v ok="$ok" 'BEGIN {
      printf "%.0f %.0f %.0f %.4f %s\n", (d > 0 ? s / d : 0), (t > 0 ? s / t : 0), (e > 0 ? s / e : 0),
        (u + y) / (s / 1048576), ok }'
}

# best A B: the better of two "once" lines, figure by figure.
best() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    if (a == "") { print b; exit }
    split(a, x, " "); split(b, y, " ");
    printf "%d %d %d %.4f %s\n", (x[1] > y[1] ? x[1] : y[1]), (x[2] > y[2] ? x[2] : y[2]),
      (x[3] > y[3] ? x[3] : y[3]), (x[4] < y[4] ? x[4] : y[4]), (x[5] == "ok" && y[5] == "ok" ? "ok" : "bad") }'
}

row() { printf "%-26s %11s %11s %11s %9s %s\n" "$1" "$2" "$3" "$4" "$5" "$6"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

paths() {
  local f out=()
  for f in $1; do out+=("$work/in/$f"); done
  echo "${out[@]}"
}

# pair LABEL BPS DELAY KIND FILES DOOR_MODE LRZSZ_SENDER -- RECEIVER...
pair() {
  local label=$1 bps=$2 delay=$3 kind=$4 files=$5 mode=$6 theirs=$7
  shift 8
  local door="" lrzsz="" r p
  p=$(paths "$files")
  for ((r = 0; r < rounds; r++)); do
    # shellcheck disable=SC2086
    door=$(best "$door" "$(once "$bps" "$delay" "$kind" "$files" -- "$ours" "$mode" $p -- "$@")")
    # shellcheck disable=SC2086
    lrzsz=$(best "$lrzsz" "$(once "$bps" "$delay" "$kind" "$files" -- $theirs -q $p -- "$@")")
  done
  read -r d1 s1 e1 c1 o1 <<<"$door"
  read -r d2 s2 e2 c2 o2 <<<"$lrzsz"
  row "$label door" "$d1" "$s1" "$e1" "$c1" "$o1"
  row "$label $theirs" "$d2" "$s2" "$e2" "$c2" "$o2"
  row "$label door / ${theirs%% *}" "$(ratio "$d1" "$d2")" "$(ratio "$s1" "$s2")" "$(ratio "$e1" "$e2")" \
    "$(ratio "$c1" "$c2")" ""
}

streaming() {
  local label=$1 bps=$2 delay=$3 files=$4 g="" r p
  p=$(paths "$files")
  for ((r = 0; r < rounds; r++)); do
    # shellcheck disable=SC2086
    g=$(best "$g" "$(once "$bps" "$delay" ymodem "$files" -- "$ours" g $p -- @ymodem-g)")
  done
  read -r d s e c o <<<"$g"
  row "$label door" "$d" "$s" "$e" "$c" "$o"
}

line() {
  local title=$1 bps=$2 delay=$3 file=$4
  echo "== $title =="
  pair "YModem    " "$bps" "$delay" ymodem "$file" y "sb -k" -- rb -y -u -q
  pair "XModem-1K " "$bps" "$delay" xmodem "$file" 1 "sx -k" -- rx -c -q OUT.BIN
  streaming "YModem-G  " "$bps" "$delay" "$file"
}

# syscalls LABEL BPS FILE -- SENDER... -- RECEIVER...: the sender's system
# calls per 1024-byte block (strace -c).
syscalls() {
  local label=$1 bps=$2 file=$3
  shift 4
  local blocks=$((($(stat -c %s "$work/in/$file") + 1023) / 1024))
  local args=("$@") sender=() receiver=() i=0
  while [ "${args[$i]}" != "--" ]; do sender+=("${args[$i]}"); i=$((i + 1)); done
  receiver=("${args[@]:$((i + 1))}")
  rm -f "$work/out/"* "$work/strace.txt"
  (cd "$work/out" && "$sim" --bps "$bps" -- strace -f -c -o "$work/strace.txt" "${sender[@]}" -- "${receiver[@]}" \
    >/dev/null 2>&1) || true
  awk -v l="$label" -v b="$blocks" '$NF == "total" { printf "%-34s %8.2f syscalls/block\n", l, $4 / b }' \
    "$work/strace.txt"
}

# startup LABEL PROGRAM...: CPU milliseconds of one start that ends at once
# (the usage message), over 50 starts: the part of each CPU figure that is
# the program's loading, not its sending. A board starts lrzsz for every
# transfer; the door's sender runs inside the door, which is already running.
startup() {
  local label=$1
  shift
  local t
  t=$( (for _ in $(seq 50); do "$@" >/dev/null 2>&1 || true; done; times) | tail -1)
  awk -v l="$label" -v t="$t" 'BEGIN {
    split(t, x, " "); n = split(x[1], u, /[ms]/); m = split(x[2], s, /[ms]/);
    printf "%-34s %8.2f ms CPU a start\n", l, ((u[1] * 60 + u[2]) + (s[1] * 60 + s[2])) * 1000 / 50 }'
}

uptime
row "run" "data B/s" "session B/s" "sender B/s" "CPU s/MB" "files"
for section in $sections; do
  case $section in
    raw) line "20 MB over a raw pty" 0 0 BIG20M.BIN ;;
    0 | 20 | 100)
      line "256 KB at 115200 bit/s, round trip $section ms" 115200 $((section / 2)) F256K.BIN ;;
    batch)
      echo "== a batch of five files of 65 to 69 KB over a raw pty =="
      pair "YModem    " 0 0 ymodem "$batch" y "sb -k" -- rb -y -u -q
      streaming "YModem-G  " 0 0 "$batch" ;;
    syscalls)
      command -v strace >/dev/null || { echo "(no strace: no system call counts)"; continue; }
      for bps in 0 115200; do
        f=BIG20M.BIN
        [ "$bps" = 0 ] || f=F256K.BIN
        echo "== system calls of the sender, $f at bps $bps (0: raw pty) =="
        syscalls "YModem    door" "$bps" "$f" -- "$ours" y "$work/in/$f" -- rb -y -u -q
        syscalls "YModem    sb -k" "$bps" "$f" -- sb -k -q "$work/in/$f" -- rb -y -u -q
        syscalls "XModem-1K door" "$bps" "$f" -- "$ours" 1 "$work/in/$f" -- rx -c -q OUT.BIN
        syscalls "XModem-1K sx -k" "$bps" "$f" -- sx -k -q "$work/in/$f" -- rx -c -q OUT.BIN
        syscalls "YModem-G  door" "$bps" "$f" -- "$ours" g "$work/in/$f" -- @ymodem-g
      done ;;
    startup)
      echo "== the CPU a start costs, included in CPU s/MB above =="
      startup "door (sender_bench)" "$ours"
      startup "sb" sb
      startup "sx" sx ;;
    *) echo "unknown section $section" >&2; exit 2 ;;
  esac
done
uptime
