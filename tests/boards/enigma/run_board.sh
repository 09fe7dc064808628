#!/usr/bin/env bash
# Recreates an ENiGMA½ board with Kestamor as a door, from nothing, and starts it.
#
#   run_board.sh [-k KESTAMOR_BIN] [-s START_TEMPLATE] [-d WORKDIR] [-p PORT] [-q] [-x]
#
#   -k  the door binary            (required)
#   -s  a start directory to copy  (default: examples/start of the repository the binary was built in)
#   -d  where the board lives      (default: a folder "enigma-board" beside the binary)
#   -p  telnet port on 127.0.0.1   (default: a free one)
#   -q  the doors' own pauses (a notice's 3 s, the rate after a file, the exit's
#       waits) a fiftieth as long, for scripted callers that keep every byte and
#       wait for markers (scenarios.py): a notice shown for 60 ms is not missed there
#   -x  stop the board of WORKDIR and exit
#
# Prints "PORT=<n>" when the board listens. The callers' accounts are
# caller (user 1, so also the board's sysop), caller2, caller3 and caller4
# (one for each of the door's 4 nodes), password kestamor1.
# The doors menu (main menu "D") gets these commands:
#   KD  io: stdio,  dropFileType DOOR    (kestamor {node})
#   K32 io: stdio,  dropFileType DOOR32  (kestamor {node}: door32.sys with comm type 2, handle -1)
#   KC  io: socket, dropFileType DOOR    (kestamor {node} --connect 127.0.0.1:{srvPort})
#   KP  io: stdio,  dropFileType DOOR    (kestamor {node} --protocols Z)
#   KK  io: stdio,  dropFileType DOOR    (door/keep-dropfile.sh: keeps DOOR.SYS as the door left it)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# ENiGMA's source and the packages the registry here lacks stay in the shared folder.
shared=${KESTAMOR_ENIGMA_SOURCES:-$(cd "$here/../../../../shared/boards/enigma" 2>/dev/null && pwd)}
kestamor=""
template=""
work=""
port=""
stop=0
short=0
while getopts "k:s:d:p:qx" o; do
  case $o in
    k) kestamor=$(readlink -f "$OPTARG") ;;
    s) template=$(readlink -f "$OPTARG") ;;
    d) work=$OPTARG ;;
    p) port=$OPTARG ;;
    q) short=1 ;;
    x) stop=1 ;;
    *) exit 2 ;;
  esac
done
[ -n "$kestamor" ] || { echo "usage: run_board.sh -k KESTAMOR_BIN [-s START] [-d DIR] [-p PORT] [-q] [-x]" >&2; exit 2; }
[ -n "$template" ] || template=$(dirname "$(dirname "$kestamor")")/examples/start
[ -n "$work" ] || work=$(dirname "$kestamor")/enigma-board
mkdir -p "$work"; work=$(cd "$work" && pwd)
bbs=$work/enigma

if [ -f "$work/enigma.pid" ]; then               # stop a board left running by us
  pid=$(cat "$work/enigma.pid")
  kill "$pid" 2>/dev/null && { for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done; }
  rm -f "$work/enigma.pid"
fi
[ $stop = 1 ] && exit 0

# --- 1. What the board needs from the machine (scripts/setup.sh installs it)
for p in node npm python3 rz make g++; do
  command -v "$p" >/dev/null || { echo "SKIP: $p is not installed" >&2; exit 77; }
done
for f in enigma-bbs-src.tar.xz telnet-socket-0.2.4.tgz binary-parser-1.6.2.tgz node-buffers-src.tar.xz; do
  [ -f "$shared/$f" ] || { echo "SKIP: $shared/$f is not there" >&2; exit 77; }
done

# --- 2. ENiGMA½ from the snapshot, its npm packages built from source against Debian's node headers
if [ ! -f "$bbs/node_modules/.kestamor-ready" ]; then
  rm -rf "$bbs"; mkdir -p "$bbs"
  tar -xJf "$shared/enigma-bbs-src.tar.xz" -C "$bbs" --strip-components=1
  # The registry here lacks telnet-socket 0.2.6 and fatfs-volume-driver 0.0.5 (404): drop them
  # from the lock, install the rest, then put telnet-socket 0.2.4 (the newest served) in by hand.
  # Also drop the "prepare" script (husky, a dev dependency).
  (cd "$bbs" && node -e '
    const fs = require("fs");
    const p = JSON.parse(fs.readFileSync("package.json")), l = JSON.parse(fs.readFileSync("package-lock.json"));
    for (const n of ["telnet-socket", "fatfs-volume-driver"]) {
      delete p.dependencies[n]; delete l.packages[""].dependencies[n]; delete l.packages["node_modules/" + n];
    }
    delete l.packages["node_modules/buffers"]; delete p.scripts.prepare;
    fs.writeFileSync("package.json", JSON.stringify(p, null, 4));
    fs.writeFileSync("package-lock.json", JSON.stringify(l, null, 4));')
  (cd "$bbs" && npm_config_nodedir=/usr npm_config_build_from_source=true \
     npm ci --omit=dev --no-audit --no-fund --loglevel=error) || { echo "SKIP: npm could not install the board's packages" >&2; exit 77; }
  tmp=$(mktemp -d)
  cp "$shared/telnet-socket-0.2.4.tgz" "$shared/binary-parser-1.6.2.tgz" "$tmp/"
  ts=$bbs/node_modules/telnet-socket
  mkdir -p "$ts/node_modules/binary-parser" "$ts/node_modules/buffers"
  tar -xzf "$tmp/telnet-socket-0.2.4.tgz" -C "$ts" --strip-components=1
  tar -xzf "$tmp/binary-parser-1.6.2.tgz" -C "$ts/node_modules/binary-parser" --strip-components=1
  # its "buffers" dependency is a git repository, not a registry package: kept here as source
  tar -xJf "$shared/node-buffers-src.tar.xz" -C "$ts/node_modules/buffers" --strip-components=1
  rm -rf "$tmp"
  touch "$bbs/node_modules/.kestamor-ready"
fi

# --- 3. The door's start directory: a copy of the template, DOOR.CFG -> ENiGMA's drop dirs
door=$work/door
rm -rf "$door"; cp -a "$template" "$door"
for n in 1 2 3 4; do echo "$bbs/drop/node$n"; done > "$door/DOOR.CFG"
rm -f "$door/dosdevices/com1"; ln -s /dev/stdin "$door/dosdevices/com1"
cp "$(dirname "$template")/ZUP.BAT" "$door/HOME/ZUP.BAT" 2>/dev/null || true
# a file holding every byte value (0xFF, LF, CR, NUL, XON/XOFF, CAN) on CD 1, directory 1, file E,
python3 -c 'import random; r = random.Random(1)
open("'"$door"'/CDS/DISC1/001A/ALLBYTES.BIN", "wb").write(bytes(range(256)) * 16 + bytes(r.randrange(256) for _ in range(4096)))'
# and the same without LF (0x0A), to tell the board's LF -> CR LF apart from other faults (file F)
python3 -c 'd = open("'"$door"'/CDS/DISC1/001A/ALLBYTES.BIN", "rb").read()
open("'"$door"'/CDS/DISC1/001A/NOLF.BIN", "wb").write(d.replace(b"\n", b"."))'
printf '%-12s%9d  12-30-26  %s\r\n' ALLBYTES.BIN 8192 "Every byte value, for the transfer check" \
  NOLF.BIN 8192 "Every byte value but LF, for the transfer check" >> "$door/HOME/DESC1/DIR1"
cat > "$door/keep-dropfile.sh" <<EOF
#!/bin/bash
# io: stdio, DOOR.SYS; keeps a copy of the drop file as the door left it (the board deletes it)
cd "$door" && "$kestamor" "\$1"; rc=\$?
cp "\$2" "$door/DOOR.SYS.after"; exit \$rc
EOF
chmod +x "$door/keep-dropfile.sh"

# --- 4. Board configuration: telnet on 127.0.0.1 only, everything else off
[ -n "$port" ] || port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$bbs/config/menus"
for f in message_base private_mail login new_user doors file_base activitypub; do
  cp "$bbs/misc/menu_templates/$f.in.hjson" "$bbs/config/menus/kbt-$f.hjson"
done
inc=""; for f in message_base private_mail login new_user doors file_base activitypub kestamor; do inc+="kbt-$f.hjson\n"; done
sed "s/%INCLUDE_FILES%/$inc/" "$bbs/misc/menu_templates/main.in.hjson" > "$bbs/config/menus/kbt-main.hjson"
# the doors menu: add the Kestamor commands in front of the examples
python3 - "$bbs/config/menus/kbt-doors.hjson" <<'EOF'
import sys
p = sys.argv[1]; s = open(p).read()
add = "".join('{\n value: { command: "%s" }\n action: @menu:%s\n}\n' % (c, m)
              for c, m in [("KD", "kestamorDoorSys"), ("K32", "kestamorDoor32"),
                           ("KC", "kestamorConnect"), ("KP", "kestamorProtocols"),
                           ("KK", "kestamorKeepDropFile")])
s = s.replace("submit: [", "submit: [\n" + add, 1)
open(p, "w").write(s)
EOF
door_entry() {  # menu-name io droptype cmd args...
  local name=$1 io=$2 drop=$3 cmd=$4; shift 4
  local args=""
  # -q: the variable is set by env(1), which then execs the door in its place
  # (the same process, still the board's child). The board's own "env" entry
  # would replace the door's whole environment instead of adding to it.
  if [ $short = 1 ]; then args="\"KESTAMOR_TEST_PAUSE_DIVISOR=50\", \"$cmd\", "; cmd=/usr/bin/env; fi
  for a in "$@"; do args+="\"$a\", "; done
  cat <<EOF
        $name: {
            desc: Kestamor ($io $drop)
            module: abracadabra
            config: {
                name: Kestamor
                dropFileType: $drop
                cmd: $cmd
                args: [ $args ]
                cwd: $door
                io: $io
                nodeMax: 4
            }
        }
EOF
}
{
  echo "{ menus: {"
  door_entry kestamorDoorSys stdio DOOR "$kestamor" "{node}"
  door_entry kestamorDoor32 stdio DOOR32 "$kestamor" "{node}"
  door_entry kestamorConnect socket DOOR "$kestamor" "{node}" "--connect" "127.0.0.1:{srvPort}"
  door_entry kestamorProtocols stdio DOOR "$kestamor" "{node}" "--protocols" "Z"
  door_entry kestamorKeepDropFile stdio DOOR "$door/keep-dropfile.sh" "{node}" "{dropFilePath}"
  echo "} }"
} > "$bbs/config/menus/kbt-kestamor.hjson"

cat > "$bbs/config/config.hjson" <<EOF
{
    general: {
        boardName: "Kestamor Test Board"
        menuFile: $bbs/config/menus/kbt-main.hjson
    }
    logging: { rotatingFile: { level: "debug" } }
    loginServers: {
        telnet: { enabled: true, address: "127.0.0.1", port: $port }
        ssh: { enabled: false }
        webSocket: { ws: { enabled: false }, wss: { enabled: false } }
    }
    contentServers: {
        web: { http: { enabled: false }, https: { enabled: false } }
        gopher: { enabled: false }
        nntp: { nntp: { enabled: false }, nntps: { enabled: false } }
    }
    chatServers: { mrc: { enabled: false } }
    messageConferences: {
        local: {
            name: "Local", desc: "Local", default: true
            areas: { general: { name: "General", desc: "General", default: true } }
        }
    }
}
EOF

mkdir -p "$bbs/logs" "$bbs/db"
# --- 5. The callers' accounts, made with ENiGMA's own code
(cd "$bbs" && node -e '
  const { initConfigAndDatabases } = require("./core/oputil/oputil_common.js");
  initConfigAndDatabases(err => {
    if (err) { console.error(err); process.exit(1); }
    const User = require("./core/user.js");
    const make = ([name, ...rest]) => {
      if (!name) process.exit(0);
      User.getUserIdAndName(name, err => {
        if (!err) return make(rest);               // there already
        const u = new User(); u.username = name;
        Object.assign(u.properties, { real_name: "Test " + name, location: "Loopback",
          birthdate: new Date("1970-01-01").toISOString(), email_address: name + "@localhost" });
        u.create({ password: "kestamor1" }, err => { if (err) { console.error(err); process.exit(1); } make(rest); });
      });
    };
    make(["caller", "caller2", "caller3", "caller4"]);
  });' )

# --- 6. Start it and wait for the port
cd "$bbs"; setsid node main.js >"$work/enigma.out" 2>&1 </dev/null & echo $! >"$work/enigma.pid"; cd - >/dev/null
for _ in $(seq 150); do
  if ss -Hltn "sport = :$port" | grep -q LISTEN; then
    echo "PORT=$port"; echo "$port" > "$work/port"; exit 0
  fi
  sleep 0.2
done
echo "the board did not start; see $work/enigma.out and $bbs/logs" >&2; exit 1
