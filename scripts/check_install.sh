#!/usr/bin/env bash
# Installs a built tree into a DESTDIR and checks what a sysop gets: the
# programs, the sample start directory (its links still links), ZUP.BAT and
# man pages that render without warnings; the installed door runs.
# Usage: scripts/check_install.sh build-dir
set -euo pipefail
build=$(cd "$1" && pwd)
dest="$build/install-check"
rm -rf "$dest"
DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
root="$dest/usr"
fail() { echo "install check: $*" >&2; exit 1; }

[ -x "$root/bin/kestamor" ] || fail "bin/kestamor is missing"
# Every program the tree builds is installed, with its man page.
for program in kestamor-catalog kestamor-spy; do
  if [ -x "$build/$program" ]; then
    [ -x "$root/bin/$program" ] || fail "bin/$program is missing"
    [ -f "$root/share/man/man1/$program.1" ] || fail "the man page of $program is missing"
  fi
done
for f in share/kestamor/ZUP.BAT share/kestamor/start/DOOR.CFG share/kestamor/start/CDKEST.CFG \
         share/kestamor/start/NODE1/DOOR.SYS share/kestamor/start/HOME/Help.txt \
         share/man/man1/kestamor.1 share/man/man5/kestamor.cfg.5 share/doc/kestamor/copyright; do
  [ -f "$root/$f" ] || fail "$f is missing"
done
[ -L "$root/share/kestamor/start/dosdevices/d:" ] || fail "dosdevices/d: is no longer a link"
[ "$(readlink "$root/share/kestamor/start/dosdevices/d:")" = "../CDS/DISC1" ] || fail "dosdevices/d: leads elsewhere"
# What a trial run leaves in the source tree is not installed.
if find "$root/share/kestamor" \( -name '*.pty' -o -name '*.LOG' -o -name '*.Log' -o -name 'WORK*' \
        -o -name .gitignore \) | grep -q .; then
  fail "trial leftovers were installed"
fi

# Every man page renders cleanly.
if command -v groff >/dev/null; then
  for page in "$root"/share/man/man*/*; do
    warnings=$(groff -man -ww -z "$page" 2>&1 || true)
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
  done
fi

# The installed door runs: in a directory without DOOR.CFG it says so and
# exits 0.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
out=$(cd "$work" && "$root/bin/kestamor" 1 </dev/null 2>&1) || status=$?
[ "$status" -eq 0 ] || fail "the installed door exited with $status"
case "$out" in *"File DOOR.CFG is missing"*) ;; *) fail "the installed door said: $out" ;; esac
echo "install check: ok"
