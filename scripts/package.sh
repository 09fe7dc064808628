#!/usr/bin/env bash
# Builds the Debian package of a built tree with cpack and checks what a
# sysop installs: it depends on the runtime libraries the door links,
# recommends unar and lrzsz, and holds the programs, gzipped man pages and
# the copyright file where Debian keeps them.
# Usage: scripts/package.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
for tool in cpack dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "package: $tool is not installed: skipped" >&2; exit 77; }
done
log=$(mktemp)
trap 'rm -f "$log"' EXIT
(cd "$build" && cpack -G DEB >"$log" 2>&1) || { cat "$log" >&2; exit 1; }
deb=$(ls -t "$build"/kestamor_*.deb | head -n 1)
fail() { echo "package: $deb: $*" >&2; exit 1; }
depends=$(dpkg-deb -f "$deb" Depends)
for need in libzip libncursesw6 libsqlite3 libc6; do
  case "$depends" in *"$need"*) ;; *) fail "does not depend on $need: $depends" ;; esac
done
recommends=$(dpkg-deb -f "$deb" Recommends)
for want in unar lrzsz; do
  case ", $recommends," in *", $want,"*) ;; *) fail "does not recommend $want: $recommends" ;; esac
done
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/kestamor ./usr/bin/kestamor-catalog ./usr/bin/kestamor-spy ./usr/share/doc/kestamor/copyright \
         ./usr/share/man/man1/kestamor.1.gz ./usr/share/man/man5/kestamor.cfg.5.gz; do
  grep -q " $f\$" <<<"$contents" || fail "no $f"
done
# Every man page is gzipped, and still reads.
if grep -E '/usr/share/man/man[1-8]/[^/]+\.[1-8]$' <<<"$contents"; then fail "man pages not gzipped"; fi
unpacked=$(mktemp -d)
trap 'rm -f "$log"; rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
for page in "$unpacked"/usr/share/man/man*/*.gz; do
  gzip -t "$page" || fail "$(basename "$page") is no gzip file"
  if command -v groff >/dev/null; then
    warnings=$(zcat "$page" | groff -man -ww -z 2>&1 || true)
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
  fi
done
echo "package: $deb (Depends: $depends; Recommends: $recommends)"
