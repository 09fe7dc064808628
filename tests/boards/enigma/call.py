#!/usr/bin/env python3
"""A caller of the ENiGMA board that run_board.sh starts.

Logs in over telnet, opens a Kestamor door from the doors menu, tags one file,
downloads it with lrzsz (rb for YModem batch, rz for Zmodem through ZUP.BAT),
leaves the door and checks that the board's doors menu comes back. Exits 0 only
when the received file is byte for byte the one on the disc.

  call.py PORT [--door KD] [--proto Y|Z] [--term ansi] [--rows 25] [--user caller]
          [--file ALLBYTES.BIN] [--workdir RUN_DIR] [--hangup] [--offered Z] [--log FILE]

--offered checks that the door's protocol menu offers exactly these protocols.

--hangup closes the connection at the door's CD menu instead, and reports how
long the door process (a child of the board) takes to end.
"""
import argparse, os, re, select, socket, subprocess, sys, tempfile, time

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA, TTYPE, NAWS = 0, 1, 3, 24, 31
ANSI_RE = re.compile(rb"\x1b\[[0-9;?]*[ -/]*[@-~]")


class Telnet:
    """Just enough of a telnet client: answers the board's options, unescapes IAC."""

    def __init__(self, port, term, cols, rows, log):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.term, self.cols, self.rows, self.log = term.encode(), cols, rows, log
        self.state, self.sb, self.answered = "data", bytearray(), set()
        self.screen = bytearray()      # what the caller saw, telnet removed
        self.mark = 0                  # expect() looks from here on

    def send_raw(self, data):
        self.sock.sendall(data)

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("cp437")
        self.send_raw(data.replace(b"\xff", b"\xff\xff"))

    def _option(self, cmd, opt):
        if (cmd, opt) in self.answered:
            return
        self.answered.add((cmd, opt))
        if cmd == DO:
            ok = opt in (TTYPE, NAWS, SGA, BINARY)
            self.send_raw(bytes([IAC, WILL if ok else WONT, opt]))
            if opt == NAWS:
                self.send_raw(bytes([IAC, SB, NAWS, 0, self.cols, 0, self.rows, IAC, SE]))
        elif cmd == WILL:
            self.send_raw(bytes([IAC, DO if opt in (ECHO, SGA, BINARY) else DONT, opt]))

    def feed(self, data):
        """Telnet bytes in, the caller's bytes out."""
        out = bytearray()
        for b in data:
            st = self.state
            if st == "data":
                if b == IAC:
                    self.state = "iac"
                else:
                    out.append(b)
            elif st == "iac":
                if b == IAC:
                    out.append(b); self.state = "data"
                elif b in (DO, DONT, WILL, WONT):
                    self.cmd, self.state = b, "opt"
                elif b == SB:
                    self.sb.clear(); self.state = "sb"
                else:
                    self.state = "data"
            elif st == "opt":
                self._option(self.cmd, b); self.state = "data"
            elif st == "sb":
                if b == IAC:
                    self.state = "sbiac"
                else:
                    self.sb.append(b)
            elif st == "sbiac":
                if b == SE:
                    if self.sb[:2] == bytes([TTYPE, 1]):
                        self.send_raw(bytes([IAC, SB, TTYPE, 0]) + self.term + bytes([IAC, SE]))
                    self.state = "data"
                else:
                    self.sb.append(b); self.state = "sb"
        return bytes(out)

    def pump(self, timeout):
        """Reads what is there (up to timeout); False when the board hung up."""
        r, _, _ = select.select([self.sock], [], [], timeout)
        if not r:
            return True
        data = self.sock.recv(65536)
        if not data:
            return False
        if self.log:
            self.log.write(data)
        data = self.feed(data)
        if b"\x1b[6n" in data:                     # the board asks where the cursor is
            self.send_raw(b"\x1b[1;1R")
        self.screen += data
        return True

    def text(self):
        raw = ANSI_RE.sub(b" ", bytes(self.screen[self.mark:]))
        return raw.decode("utf-8" if b"\xe2\x94" in raw else "cp437", "replace")

    def expect(self, pattern, timeout=20):
        end = time.time() + timeout
        while time.time() < end:
            m = re.search(pattern, self.text())
            if m:
                self.mark = len(self.screen)
                return m
            if not self.pump(0.2):
                break
        tail = self.text()[-600:]
        raise SystemExit(f"did not see {pattern!r} within {timeout}s; the screen ends with:\n{tail}")

    def quiet(self, seconds):
        end = time.time() + seconds
        while time.time() < end and self.pump(0.1):
            pass


def door_pids(board_pid):
    """The board's child processes (the doors it runs)."""
    out = subprocess.run(["ps", "-o", "pid=,comm=", "--ppid", str(board_pid)],
                         capture_output=True, text=True).stdout.split("\n")
    return [int(l.split()[0]) for l in out if l.strip()]


def relay(tel, argv, cwd, timeout=90, rate=0):
    """Runs lrzsz's receiver on the call: its stdin/stdout are the line, telnet on the socket."""
    p = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=open(os.path.join(cwd, "receiver.log"), "wb"))
    os.set_blocking(p.stdout.fileno(), False)
    rest = bytes(tel.screen[tel.mark:])             # bytes that came after the protocol key
    tel.mark = len(tel.screen)
    if rest:
        p.stdin.write(rest); p.stdin.flush()
    end, out_open = time.time() + timeout, True
    while time.time() < end and (out_open or p.poll() is None):
        fds = [tel.sock] + ([p.stdout] if out_open else [])
        r, _, _ = select.select(fds, [], [], 0.2)
        if tel.sock in r:
            data = tel.sock.recv(4096 if rate else 65536)
            if not data:
                break
            if tel.log:
                tel.log.write(data)
            data = tel.feed(data)
            if rate:                                # a slow line: the caller reads at this rate
                time.sleep(len(data) / rate)
            if data and p.poll() is None:
                try:
                    p.stdin.write(data); p.stdin.flush()
                except BrokenPipeError:
                    pass
        if p.stdout in r:
            data = p.stdout.read()
            if data:
                tel.send(data)
                if tel.log:
                    open(tel.log.name + ".sent", "ab").write(data)
            else:
                out_open = False
    if p.poll() is None:
        p.kill()
    return p.wait()


def login(tel, user, step):
    tel.expect(r"log off")
    tel.send("\r")                                  # "login" is the matrix's first item
    tel.expect(r"PASSW|password|LOGIN")
    tel.quiet(0.5)
    tel.send(user + "\r"); tel.quiet(0.3); tel.send("kestamor1\r")
    step(f"{user} logged in")
    for _ in range(20):                             # the login sequence: art, pauses, prompts
        tel.quiet(1.2)
        if "Main Menu" in tel.text():
            break
        tel.send("\r")
    tel.expect(r"Main Menu")


def open_door(tel, door, step):
    tel.send("D\r"); tel.expect(r"Doors Menu"); tel.quiet(0.5)
    tel.send(door + "\r")
    tel.expect(r"Enter CD number", 30)
    step(f"door {door}: the CD menu")


def download(tel, name, proto, workdir, step, offered=None, timeout=90, rate=0):
    """From the CD menu: tags name on CD 1 directory 1, downloads it, leaves
    the door; the error text or None when the bytes arrived whole."""
    tel.send("1\r"); tel.expect(r"directory number")
    tel.send("1\r")
    listing = tel.expect(r"\[T\]ag File")
    letter = re.search(r"\b([A-Z])\s+" + re.escape(name), tel.text() + listing.string)
    if not letter:
        return f"{name} is not in the listing"
    tel.send("T"); tel.expect(r"File Letter")
    tel.send(letter.group(1) + "\r"); tel.expect(r"has been tagged")
    step(f"tagged {name} ({letter.group(1)})")
    tel.quiet(1.0)
    tel.send("D"); tel.expect(r"\]ownload Files")
    tel.send("D"); shown = tel.expect(r"download protocol")
    tel.quiet(0.3)
    if offered is not None:
        text = shown.string[shown.start():] + tel.text()
        menu = {m.group(1) for m in re.finditer(r"\[([XYGZ])\](?:modem|Ymodem)", text)}
        if menu != set(offered):
            return f"the protocol menu offers {sorted(menu)}, not {sorted(offered)}"
        step(f"the protocol menu offers {''.join(sorted(menu))}")
    tel.send(proto)
    tel.expect(r"Log Off \(y/n\)")               # asked before the transfer
    tel.send("n")
    dest = tempfile.mkdtemp(prefix="kestamor-call-")
    argv = {"Y": ["rb", "-b"], "Z": ["rz", "-b", "-y"]}[proto]
    rc = relay(tel, argv, dest, timeout=timeout, rate=rate)
    step(f"{argv[0]} ended with {rc}; received {os.listdir(dest)}")

    tel.quiet(2.0)
    step("after the transfer the door shows: " + re.sub(r"\s+", " ", tel.text())[-200:])
    for key in ["\r", "M", "M", "Q"]:              # back to the CD menu, then quit to the board
        if "Doors Menu" in tel.text():
            break
        tel.send(key); tel.quiet(1.0)
    tel.expect(r"Doors Menu", 20)
    step("back at the board's doors menu")

    got = os.path.join(dest, name)
    if not os.path.exists(got):
        return f"nothing received (see {dest}/receiver.log)"
    want = open(os.path.join(workdir, "door/CDS/DISC1/001A", name), "rb").read()
    have = open(got, "rb").read()
    if have != want:
        first = next((i for i, (x, y) in enumerate(zip(have, want)) if x != y), min(len(have), len(want)))
        return f"{got} has {len(have)} bytes, the disc's {len(want)}; first difference at {first}"
    step(f"{name} received whole ({len(have)} bytes) with {argv[0]}")
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("port", type=int)
    ap.add_argument("--door", default="KD", help="doors-menu command (run_board.sh: KD K32 KC KP KK)")
    ap.add_argument("--proto", default="Y", choices="YZ")
    ap.add_argument("--term", default="ansi", help="terminal type sent to the board (ansi: CP437)")
    ap.add_argument("--cols", type=int, default=80)
    ap.add_argument("--rows", type=int, default=25)
    ap.add_argument("--file", default="ALLBYTES.BIN", help="file of CD 1, directory 1 to take")
    ap.add_argument("--workdir", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "run"),
                    help="run_board.sh's -d: the door's disc and the board's pid are read there")
    ap.add_argument("--hangup", action="store_true")
    ap.add_argument("--offered", help="the protocol letters the door's menu must offer, no more (e.g. Z)")
    ap.add_argument("--user", default="caller", help="caller or caller2 (run_board.sh makes both)")
    ap.add_argument("--log", help="write every byte the board sent here")
    ap.add_argument("--rate", type=int, default=0, help="read the download at most this fast (bytes/s)")
    ap.add_argument("--timeout", type=int, default=90, help="seconds the transfer may take")
    a = ap.parse_args()
    log = open(a.log, "wb") if a.log else None
    t0 = time.time()
    step = lambda what: print(f"{time.time() - t0:6.1f}s {what}", flush=True)

    tel = Telnet(a.port, a.term, a.cols, a.rows, log)
    login(tel, a.user, step)
    board = int(open(os.path.join(a.workdir, "enigma.pid")).read())
    others = set(door_pids(board))                 # doors of other callers
    open_door(tel, a.door, step)

    if a.hangup:
        mine = lambda: [p for p in door_pids(board) if p not in others]
        pids = mine()
        tel.sock.close()
        t1 = time.time()
        while mine() and time.time() - t1 < 30:
            time.sleep(0.05)
        left = mine()
        print(f"hung up; door process(es) {pids}: " +
              (f"still running after 30 s: {left}" if left else f"gone after {time.time() - t1:.2f}s"))
        return 1 if left else 0

    failed = download(tel, a.file, a.proto, a.workdir, step, offered=a.offered, timeout=a.timeout, rate=a.rate)
    tel.send("G\r"); tel.quiet(1.0)
    tel.sock.close()
    if failed:
        print("FAIL: " + failed); return 1
    print(f"OK: {a.file} received whole, {time.time() - t0:.1f}s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
