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
