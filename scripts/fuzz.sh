#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz and runs each one
# for a short while on its checked-in seed corpus.
# Usage: scripts/fuzz.sh [seconds-per-target] [target...]
# A crash, a sanitizer report, a leak or more memory than the limit fails the
# run; the input that did it is left in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build-fuzz
seconds=${1:-5}
shift || true
build=build-fuzz
cxx=${CXX_FUZZ:-$(command -v clang++-14 || command -v clang++)}
cc=${CC_FUZZ:-$(command -v clang-14 || command -v clang)}
# libzip instrumented like the door: built once from Debian's source package
# of the installed version (fetched with apt-get into the build folder, the
# machine's apt setup untouched). Without it (no network, say) the targets
# link the system's libzip, whose inside the fuzzer then cannot see.
libzip=$(pwd)/$build/libzip
if [ ! -f "$libzip/lib/libzip.a" ] && [ "${KESTAMOR_FUZZ_SYSTEM_LIBZIP:-0}" != 1 ]; then
  bash scripts/fuzz_libzip.sh "$libzip" "$cc" >"$build/libzip.log" 2>&1 ||
    echo "instrumented libzip not built (see $build/libzip.log): fuzzing with the system's"
fi
zipflag=()
[ -f "$libzip/lib/libzip.a" ] && zipflag=(-DKESTAMOR_FUZZ_LIBZIP="$libzip")
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DKESTAMOR_FUZZ=ON -DKESTAMOR_BENCH=OFF -DKESTAMOR_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "${zipflag[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_targets
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in tests/fuzz/*.cc; do targets+=("$(basename "$src" .cc)"); done
fi
root=$(pwd)
mkdir -p "$build/findings"
failed=()
for t in "${targets[@]}"; do
  seeds=$root/tests/fuzz/corpus/$t
  work=$root/$build/corpus/$t  # new inputs go here; the checked-in seeds stay as they are
  out=$root/$build/findings/$t
  mkdir -p "$work" "$seeds" "$out"
  opts=(-max_total_time="$seconds" -rss_limit_mb=512 -malloc_limit_mb=256 -timeout=10 -max_len=65536
        -print_final_stats=1)
  [ -f "$root/tests/fuzz/$t.dict" ] && opts+=(-dict="$root/tests/fuzz/$t.dict")
  echo "== $t (${seconds}s)"
  # Run inside its findings folder: crash-* and leak-* files land there, and
  # a target's temporary files never touch the tree.
  if (cd "$out" && "$root/$build/$t" "${opts[@]}" "$work" "$seeds") >"$out.log" 2>&1; then
    grep -E '^stat::number_of_executed_units' "$out.log" || true
  else
    failed+=("$t")
    tail -40 "$out.log"
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]} (inputs in $build/findings/)"
  exit 1
fi
echo "fuzzing: ${#targets[@]} targets clean"
