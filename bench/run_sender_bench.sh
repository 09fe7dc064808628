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
# startup (the CPU of a program start); all of them by default. "less start"
# is the median CPU s/MB with the program's start (measured first) taken off. Every figure
# is the median of its rounds (5 by default) with their spread, lowest to
# highest; a ratio row divides the medians. KESTAMOR_BENCH_PARALLEL=1 runs
# the rounds of a pair at the same time (each on its own simulated line; the
# lines at 115,200 bit/s leave the machine idle most of the time) instead of
# one after the other. See bench/README.md for what the columns mean.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${2:-5}
parallel=${KESTAMOR_BENCH_PARALLEL:-0}
shift $(($# > 2 ? 2 : $#))
sections=${*:-raw 0 20 100 batch syscalls startup}
sim="$build/line_sim"
ours="$build/sender_bench"
for p in "$sim" "$ours"; do [ -x "$p" ] || { echo "missing $p (build the targets line_sim and sender_bench)" >&2; exit 1; }; done
for p in sb sx rb rx; do command -v "$p" >/dev/null || { echo "$p (lrzsz) is needed" >&2; exit 1; }; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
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
  local out_dir=$1 bps=$2 delay=$3 kind=$4 files=$5
  shift 5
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
  rm -rf "$out_dir" && mkdir -p "$out_dir"
  local out ok=ok
  out=$(cd "$out_dir" && "$sim" --bps "$bps" --delay "$delay" --mark "$mark" --watch . "$@" 2>/dev/null) || ok=bad
  for f in $files; do
    local got="$out_dir/$f"
    [ -f "$out_dir/OUT.BIN" ] && got="$out_dir/OUT.BIN"
    if ! [ -f "$got" ] || ! cmp -s -n "$(stat -c %s "$work/in/$f")" "$got" "$work/in/$f"; then ok=bad; fi
  done
  awk -v s="$size" -v d="$(field data_s "$out")" -v t="$(field receiver_s "$out")" -v e="$(field sender_s "$out")" \
    -v u="$(field sender_user_s "$out")" -v y="$(field sender_sys_s "$out")" -v ok="$ok" 'BEGIN {
      printf "%.0f %.0f %.0f %.4f %s\n", (d > 0 ? s / d : 0), (t > 0 ? s / t : 0), (e > 0 ? s / e : 0),
        (u + y) / (s / 1048576), ok }'
}

# summary LINE...: "once" lines of the rounds -> the median of each figure
# with its spread, "median (lowest-highest)", and "ok" when every round was.
summary() {
  printf '%s\n' "$@" | awk '
    { for (i = 1; i <= 4; ++i) v[i, NR] = $i; if ($5 != "ok") bad = 1 }
    function med(col,   n, i, j, t, a) {
      n = NR; for (i = 1; i <= n; ++i) a[i] = v[col, i]
      for (i = 2; i <= n; ++i) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; --j) a[j + 1] = a[j]; a[j + 1] = t }
      lo = a[1]; hi = a[n]
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    END {
      for (c = 1; c <= 4; ++c) {
        m = med(c)
        if (c < 4) printf "%.0f %.0f-%.0f ", m, lo, hi; else printf "%.4f %.4f-%.4f ", m, lo, hi
      }
      print (bad ? "bad" : "ok")
    }'
}
# median SUMMARY COLUMN: the median of figure COLUMN (1 to 4) of a summary.
median() { awk -v c="$2" '{ print $(2 * c - 1) }' <<<"$1"; }
# shown SUMMARY COLUMN: "median (lowest-highest)".
shown() { awk -v c="$2" '{ printf "%s (%s)", $(2 * c - 1), $(2 * c) }' <<<"$1"; }
# rounds_of NAME -- ONCE-ARGS...: runs "once" for every round (at the same
# time with KESTAMOR_BENCH_PARALLEL=1), one result line each.
rounds_of() {
  local name=$1 r
  shift 2
  for ((r = 0; r < rounds; r++)); do
    if [ "$parallel" = 1 ]; then
      once "$work/out.$name.$r" "$@" >"$work/res.$name.$r" &
    else
      once "$work/out.$name.$r" "$@" >"$work/res.$name.$r"
    fi
  done
  wait
}
results() { local r; for ((r = 0; r < rounds; r++)); do cat "$work/res.$1.$r"; done; }

row() { printf "%-26s %-26s %-26s %-26s %-26s %-9s %s\n" "$1" "$2" "$3" "$4" "$5" "$6" "$7"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

paths() {
  local f out=()
  for f in $1; do out+=("$work/in/$f"); done
  echo "${out[@]}"
}

# summary_row LABEL SUMMARY START_MS FILES
summary_row() {
  row "$1" "$(shown "$2" 1)" "$(shown "$2" 2)" "$(shown "$2" 3)" "$(shown "$2" 4)" "$(less_start "$2" "$3" "$4")" "${2##* }"
}

# pair LABEL BPS DELAY KIND FILES DOOR_MODE LRZSZ_SENDER -- RECEIVER...
pair() {
  local label=$1 bps=$2 delay=$3 kind=$4 files=$5 mode=$6 theirs=$7
  shift 8
  local p door lrzsz r
  p=$(paths "$files")
  if [ "$parallel" = 1 ]; then
    # shellcheck disable=SC2086
    rounds_of door -- "$bps" "$delay" "$kind" "$files" -- "$ours" "$mode" $p -- "$@" &
    # shellcheck disable=SC2086
    rounds_of lrzsz -- "$bps" "$delay" "$kind" "$files" -- $theirs -q $p -- "$@" &
    wait
  else
    # The two senders take turns round by round.
    for ((r = 0; r < rounds; r++)); do
      # shellcheck disable=SC2086
      once "$work/out.door.$r" "$bps" "$delay" "$kind" "$files" -- "$ours" "$mode" $p -- "$@" >"$work/res.door.$r"
      # shellcheck disable=SC2086
      once "$work/out.lrzsz.$r" "$bps" "$delay" "$kind" "$files" -- $theirs -q $p -- "$@" >"$work/res.lrzsz.$r"
    done
  fi
  mapfile -t door < <(results door)
  mapfile -t lrzsz < <(results lrzsz)
  local a b c
  a=$(summary "${door[@]}")
  b=$(summary "${lrzsz[@]}")
  local theirs_start=$start_sb
  [ "${theirs%% *}" = sx ] && theirs_start=$start_sx
  summary_row "$label door" "$a" "$start_door" "$files"
  summary_row "$label $theirs" "$b" "$theirs_start" "$files"
  row "$label door / ${theirs%% *}" "$(ratio "$(median "$a" 1)" "$(median "$b" 1)")" \
    "$(ratio "$(median "$a" 2)" "$(median "$b" 2)")" "$(ratio "$(median "$a" 3)" "$(median "$b" 3)")" \
    "$(ratio "$(median "$a" 4)" "$(median "$b" 4)")" \
    "$(ratio "$(less_start "$a" "$start_door" "$files")" "$(less_start "$b" "$theirs_start" "$files")")" ""
}

streaming() {
  local label=$1 bps=$2 delay=$3 files=$4 p g
  p=$(paths "$files")
  # shellcheck disable=SC2086
  rounds_of g -- "$bps" "$delay" ymodem "$files" -- "$ours" g $p -- @ymodem-g
  mapfile -t g < <(results g)
  summary_row "$label door" "$(summary "${g[@]}")" "$start_door" "$files"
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
  rm -rf "$work/out" "$work/strace.txt" && mkdir -p "$work/out"
  (cd "$work/out" && "$sim" --bps "$bps" -- strace -f -c -o "$work/strace.txt" "${sender[@]}" -- "${receiver[@]}" \
    >/dev/null 2>&1) || true
  awk -v l="$label" -v b="$blocks" '$NF == "total" { printf "%-34s %8.2f syscalls/block\n", l, $4 / b }' \
    "$work/strace.txt"
}

# startup LABEL PROGRAM...: CPU milliseconds of one start that ends at once
# (the usage message), over 50 starts: the part of each CPU figure that is
# the program's loading, not its sending. A board starts lrzsz for every
# transfer; the door's sender runs inside the door, which is already running.
startup_ms() {
  local t
  t=$( (for _ in $(seq 50); do "$@" >/dev/null 2>&1 || true; done; times) | tail -1)
  awk -v t="$t" 'BEGIN {
    split(t, x, " "); n = split(x[1], u, /[ms]/); m = split(x[2], s, /[ms]/);
    printf "%.2f\n", ((u[1] * 60 + u[2]) + (s[1] * 60 + s[2])) * 1000 / 50 }'
}
startup() { printf "%-34s %8.2f ms CPU a start\n" "$1" "$(shift; startup_ms "$@")"; }

# The start of each sender program, measured once for the column "CPU less
# start": a board starts lrzsz for every transfer, the door's sender runs in
# the door that is running already, so the sending alone is what is left.
start_door=$(startup_ms "$ours")
start_sb=$(startup_ms sb)
start_sx=$(startup_ms sx)
# less_start SUMMARY START_MS FILES: the median CPU s/MB without the start.
less_start() {
  local size=0 f
  for f in $3; do size=$((size + $(stat -c %s "$work/in/$f"))); done
  awk -v c="$(median "$1" 4)" -v st="$2" -v s="$size" 'BEGIN { printf "%.4f", c - st / 1000 / (s / 1048576) }'
}

uptime
echo "median (lowest-highest) of $rounds rounds$([ "$parallel" = 1 ] && echo ", the rounds of a pair at the same time")"
echo "a start costs (ms of CPU): door $start_door, sb $start_sb, sx $start_sx"
row "run" "data B/s" "session B/s" "sender B/s" "CPU s/MB" "less start" "files"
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
