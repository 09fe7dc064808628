# ZUP.BAT - the external Zmodem of the Kestamor door.
# The door runs it as: /bin/sh ZUP.BAT speed port name...
# in the caller's work directory, with the caller's line as standard input
# and output. It sends the named files with lrzsz's sz and returns.
speed=$1
port=$2
shift 2
[ "$#" -gt 0 ] || exit 0
# -b binary, -e escape control characters, -y replace a file of the same
# name at the caller's end; "--" keeps a name from being read as an option.
exec sz -b -e -y -- "$@" 2>/dev/null
#
# sexyz (the transfer program that shares its Zmodem with SyncTERM) can be
# the sender instead; replace the sz line above with these two:
#   for f in "$@"; do set -- "$@" "./$f"; shift; done
#   exec sexyz -8 sz "$@" 2>/dev/null
# "./" is needed: sexyz takes a name that starts with a digit (4DOS.ZIP) as
# its socket number, and one that starts with - @ or + as an option or a
# list; -8 allows blocks of 8K. It works on a telnet (TCP) line, where
# ZUP.BAT gets a socket of its own, and on a pty when the caller's receiver
# starts on sexyz's ZRQINIT (as a terminal's auto-download does). On a pty
# with the caller's rz already sending when ZUP.BAT starts, sexyz exits at
# once ("No socket connection": its check of the line is a socket call,
# which fails on a pty with bytes waiting); the door then logs code 255,
# charges nothing and keeps the tags.
