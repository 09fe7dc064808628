#!/usr/bin/env bash
# Builds the Debian package of a built tree with cpack and checks that it
# depends on lrzsz and on the runtime libraries the door links.
# Usage: scripts/package.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
(cd "$build" && cpack -G DEB >"$log" 2>&1) || { cat "$log" >&2; exit 1; }
deb=$(ls -t "$build"/kestamor_*.deb | head -n 1)
depends=$(dpkg-deb -f "$deb" Depends)
for need in lrzsz libzip libncursesw6 libsqlite3 libc6; do
  case "$depends" in *"$need"*) ;; *) echo "package: $deb does not depend on $need: $depends" >&2; exit 1 ;; esac
done
contents=$(dpkg-deb -c "$deb")
grep -q './usr/bin/kestamor$' <<<"$contents" || { echo "package: no usr/bin/kestamor in $deb" >&2; exit 1; }
echo "package: $deb ($depends)"
