#!/usr/bin/env bash
# Builds the door and runs every test. Usage: scripts/test.sh [build-dir] [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${1:-build}
shift || true
# KESTAMOR_JOBS caps the build and the test run on a shared machine.
jobs=${KESTAMOR_JOBS:-$(nproc)}
echo "scripts/test.sh: building and testing in $build with $jobs jobs (KESTAMOR_JOBS=N sets how many)" >&2
# Warnings are errors in our own builds (a user's build only shows them).
cmake -S . -B "$build" -DKESTAMOR_WERROR=ON "$@" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
