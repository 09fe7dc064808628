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
import argparse, codecs, os, re, select, socket, subprocess, sys, tempfile, time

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

    def _encoding(self, raw):
        return "utf-8" if b"\xe2\x94" in raw else "cp437"

    def text(self):
        raw = bytes(self.screen[self.mark:])
        return ANSI_RE.sub(b" ", raw).decode(self._encoding(raw), "replace")

    def _raw_end(self, chars):
        """Where in the screen the first chars characters of text() end."""
        raw = bytes(self.screen[self.mark:])
        decode = codecs.getincrementaldecoder(self._encoding(raw))("replace").decode
        n, pos = 0, 0
        for code in list(ANSI_RE.finditer(raw)) + [None]:
            stop = code.start() if code else len(raw)
            for i in range(pos, stop):
                if n >= chars:
                    return self.mark + i
                n += len(decode(raw[i:i + 1]))
            if code is None or n >= chars:
                return self.mark + stop
            n, pos = n + 1, code.end()             # the code became one blank

    def wait(self, pattern, timeout, whole=False):
        """Pumps until pattern shows past the mark or timeout; the match, or
        None. The mark moves past the match (the next wait sees what came
        after it in the same read), or with whole past all that came."""
        end = time.time() + timeout
        while True:
            m = re.search(pattern, self.text())
            if m:
                self.mark = len(self.screen) if whole else self._raw_end(m.end())
                return m
            left = end - time.time()
            if left <= 0 or not self.pump(min(left, 0.2)):
                return None

    def expect(self, pattern, timeout=20):
        m = self.wait(pattern, timeout)
        if m:
            return m
        tail = self.text()[-600:]
        raise SystemExit(f"did not see {pattern!r} within {timeout}s; the screen ends with:\n{tail}")


def wait_gone(pids, deadline):
    """Waits (bounded) until none of pids runs; the seconds it took, or None.
    A process's pidfd becomes readable when it ends, child of ours or not."""
    t0 = time.time()
    fds = []
    try:
        for p in pids:
            try:
                fds.append(os.pidfd_open(p))
            except ProcessLookupError:
                pass                                 # gone already
        for fd in fds:
            left = deadline - (time.time() - t0)
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                return None
    finally:
        for fd in fds:
            os.close(fd)
    return time.time() - t0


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
            # Kept like every other byte: what the door draws once the
            # transfer is over may come before the receiver has ended.
            tel.screen += data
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


# A menu of the board is drawn when its bar shows the time after its name.
MAIN_MENU = r"Main Menu\s+\d{1,2}:\d\d\s*[ap]m"
DOORS_MENU = r"Doors Menu\s+\d{1,2}:\d\d\s*[ap]m"
# Each screen of the board's login sequence ends in a prompt, answered with
# Enter once it shows: a pause (its ANSI codes are blanks in text(), so it
# reads "s mash y our k eyboard < <"), the oneliners' "add one?" once its
# default "nah" is drawn selected, the newscan's "yes / no" (drawn twice in
# one go) and at last the main menu. What the door and the board draw is
# never timed, only awaited.
LOGIN_PROMPT = (r"k\s*eyboard\s*<\s*<|yeah!\s*/\s*nAH|yes\s*/\s*no"
                r"|(?P<menu>" + MAIN_MENU + ")")
# A key the board gets before it listens is lost: then no new prompt comes,
# and after this long Enter is sent again (an Enter more answers the next
# prompt of the sequence as it would be answered anyway).
LOGIN_RETRY = 8


def login(tel, user, step, password="kestamor1"):
    tel.expect(r"log off")
    tel.send("\r")                                  # "login" is the matrix's first item
    tel.expect(r"PASSW|password|LOGIN")
    tel.expect(r"\d+\.\d+\.\d+")                     # the board's version: the form's last view
    tel.send(user + "\r")
    tel.expect(re.escape(user) + r"\s+" + re.escape(user))  # echoed, then redrawn as the field is left
    tel.send(password + "\r")
    step(f"{user} logged in")
    retries = 0
    while True:
        m = tel.wait(LOGIN_PROMPT, LOGIN_RETRY, whole=True)   # a prompt drawn twice is one
        if m and m.group("menu"):
            return
        if not m:
            retries += 1
            if retries > 5:
                tel.expect(LOGIN_PROMPT, 0)         # fails with what the screen shows
            step(f"no new prompt within {LOGIN_RETRY} s of the last Enter: Enter again")
        tel.send("\r")


def open_door(tel, door, step):
    tel.send("D\r"); tel.expect(DOORS_MENU)
    tel.send(door + "\r")
    tel.expect(r"Enter CD number", 30)
    step(f"door {door}: the CD menu")


def received(name, dest, workdir, step, receiver):
    """None when dest holds name byte for byte as the disc has it, else what differs."""
    got = os.path.join(dest, name)
    if not os.path.exists(got):
        return f"nothing received (see {dest}/receiver.log)"
    want = open(os.path.join(workdir, "door/CDS/DISC1/001A", name), "rb").read()
    have = open(got, "rb").read()
    if have != want:
        first = next((i for i, (x, y) in enumerate(zip(have, want)) if x != y), min(len(have), len(want)))
        return f"{got} has {len(have)} bytes, the disc's {len(want)}; first difference at {first}"
    step(f"{name} received whole ({len(have)} bytes) with {receiver}")
    return None


def download(tel, name, proto, workdir, step, offered=None, timeout=90, rate=0):
    """From the CD menu: tags name on CD 1 directory 1, downloads it, leaves
    the door; the error text or None when the bytes arrived whole."""
    tel.send("1\r"); tel.expect(r"directory number")
    tel.send("1\r")
    # The page draws its action line first and its lines after it: the wait
    # is for the file's own line, which may come in a later read.
    letter = tel.wait(r"\[T\]ag File[\s\S]*?\b([A-Z])\s+" + re.escape(name), 20)
    if not letter:
        return f"{name} is not in the listing; the screen ends with:\n{tel.text()[-600:]}"
    tel.send("T"); tel.expect(r"File Letter")
    tel.send(letter.group(1) + "\r"); tel.expect(r"has been tagged")
    step(f"tagged {name} ({letter.group(1)})")
    tel.expect(r"Enter=Continue\]")                 # the page's keys again, the notice's pause over
    tel.send("D"); tel.expect(r"\]ownload Files")
    tel.send("D"); tel.expect(r"download protocol")
    tel.send(proto)
    # The door reads the key once its menu is drawn: all of it comes first.
    asked = tel.expect(r"(?P<menu>[\s\S]*)Log Off \(y/n\)")   # asked before the transfer
    tel.mark = len(tel.screen)                      # the rest of the question's screen
    if offered is not None:
        menu = {m.group(1) for m in re.finditer(r"\[([XYGZ])\](?:modem|Ymodem)", asked.group("menu"))}
        if menu != set(offered):
            return f"the protocol menu offers {sorted(menu)}, not {sorted(offered)}"
        step(f"the protocol menu offers {''.join(sorted(menu))}")
    tel.send("n")
    dest = tempfile.mkdtemp(prefix="kestamor-call-")
    argv = {"Y": ["rb", "-b"], "Z": ["rz", "-b", "-y"]}[proto]
    rc = relay(tel, argv, dest, timeout=timeout, rate=rate)
    step(f"{argv[0]} ended with {rc}; received {os.listdir(dest)}")
    failed = received(name, dest, workdir, step, argv[0])

    try:
        # The door takes no key until the receiver's last bytes are over; then
        # it draws the CD's directory list, and M goes back to the CD menu.
        shown = tel.expect(r"directory number", 30)
        # what follows the sender's last Zmodem header ("**", ZDLE, "B", 14 hex digits, CR, LF)
        after = re.split(r"\*\*\x18B[0-9a-f]{14}\r.\x11?", shown.string[:shown.end()])[-1]
        step("after the transfer the door shows: " + re.sub(r"\s+", " ", after)[-200:])
        tel.send("M"); tel.expect(r"Enter CD number")
        tel.send("Q"); tel.expect(DOORS_MENU)
    except SystemExit as e:
        return failed or str(e)
    step("back at the board's doors menu")
    return failed


def leave(tel):
    """Logs off from the board's menu: G, and the connection ends at its question."""
    tel.send("G\r"); tel.expect(r"Logoff\?")
    tel.sock.close()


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
    ap.add_argument("--user", default="caller", help="caller, caller2, caller3 or caller4 (run_board.sh makes them)")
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
        pids = [p for p in door_pids(board) if p not in others]
        tel.sock.close()
        took = wait_gone(pids, 30)
        print(f"hung up; door process(es) {pids}: " +
              ("still running after 30 s" if took is None else f"gone after {took:.2f}s"))
        return 1 if took is None else 0

    failed = download(tel, a.file, a.proto, a.workdir, step, offered=a.offered, timeout=a.timeout, rate=a.rate)
    leave(tel)
    if failed:
        print("FAIL: " + failed); return 1
    print(f"OK: {a.file} received whole, {time.time() - t0:.1f}s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
