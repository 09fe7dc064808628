#!/usr/bin/env python3
"""The door under a real ENiGMA board: brings the board up once (run_board.sh),
calls it over telnet in each way a sysop sets the door up there, and stops it.

  scenarios.py KESTAMOR_BIN START_TEMPLATE WORKDIR

Exits 0 when every scenario held, 1 when one did not, 77 (skipped) when the
machine lacks what the board needs (node, npm, the board's sources).
Every wait is for a marker with a generous deadline, never for a fixed time.
"""
import os, subprocess, sys, time, traceback

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import call  # noqa: E402


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


def wait_gone(pids, deadline):
    """Waits (bounded) until none of pids runs; the seconds it took, or None."""
    t0 = time.time()
    while any(alive(p) for p in pids):
        if time.time() - t0 > deadline:
            return None
        time.sleep(0.02)
    return time.time() - t0


class Board:
    def __init__(self, port, workdir):
        self.port, self.workdir = port, workdir
        self.pid = int(open(os.path.join(workdir, "enigma.pid")).read())
        self.t0 = time.time()

    def step(self, what):
        print(f"{time.time() - self.t0:7.1f}s   {what}", flush=True)

    def caller(self, user="caller"):
        tel = call.Telnet(self.port, "ansi", 80, 25, None)
        call.login(tel, user, self.step)
        return tel

    def log_path(self):
        return os.path.join(self.workdir, "enigma", "logs", "enigma-bbs.log")

    def log_size(self):
        try:
            return os.path.getsize(self.log_path())
        except OSError:
            return 0

    def wait_log(self, text, offset, deadline):
        """Waits (bounded) until the board's log has text past offset."""
        t0 = time.time()
        while time.time() - t0 < deadline:
            try:
                with open(self.log_path(), "rb") as f:
                    f.seek(offset)
                    if text.encode() in f.read():
                        return True
            except OSError:
                pass
            time.sleep(0.05)
        return False

    def doors(self):
        return set(call.door_pids(self.pid))

    def leave(self, tel):
        tel.send("G\r"); tel.quiet(1.0); tel.sock.close()


def download_through(door, offered=None):
    def run(b):
        tel = b.caller()
        call.open_door(tel, door, b.step)
        failed = call.download(tel, "ALLBYTES.BIN", "Z", b.workdir, b.step, offered=offered)
        b.leave(tel)
        return failed
    return run


def hang_up_at_the_menu(door):
    def run(b):
        tel = b.caller()
        before = b.doors()
        call.open_door(tel, door, b.step)
        mine = b.doors() - before
        if not mine:
            return "no door process to watch"
        tel.sock.close()
        took = wait_gone(mine, 30)
        if took is None:
            return f"door process(es) {sorted(mine)} still running 30 s after the hang-up"
        b.step(f"door process(es) {sorted(mine)} gone {took:.2f}s after the hang-up")
        return None
    return run


def orphaned_door(b):
    """The board's kill-on-hang-up is used up by another caller's disconnect,
    so the first caller's door outlives its call and holds node 1; the next
    caller on node 1 must still get the door, and Zmodem through it."""
    first = b.caller("caller")
    before = b.doors()
    call.open_door(first, "KD", b.step)
    older = b.doors() - before
    seen = b.log_size()
    other = b.caller("caller2")                  # on node 2; leaves at once
    other.sock.close()
    if not b.wait_log("Client disconnected from node 2", seen, 30):
        return "the board did not see the second caller leave"
    seen = b.log_size()
    first.sock.close()
    if not b.wait_log("Client disconnected from node 1", seen, 30):
        return "the board did not see the first caller leave"
    if any(alive(p) for p in older):
        b.step(f"the first caller's door {sorted(older)} outlives its call")
    else:
        b.step("NOTE: the board ended the first caller's door itself this time")
    nxt = b.caller("caller2")                    # node 1 again
    call.open_door(nxt, "KD", b.step)
    if wait_gone(older, 30) is None:
        return f"the older door {sorted(older)} still runs beside the new one"
    failed = call.download(nxt, "ALLBYTES.BIN", "Z", b.workdir, b.step)
    b.leave(nxt)
    return failed


SCENARIOS = [
    ("stdio with DOOR.SYS, Zmodem", download_through("KD")),
    ("stdio with DOOR32.SYS (comm type 2, handle -1), Zmodem", download_through("K32")),
    ("io: socket with --connect 127.0.0.1:{srvPort}, Zmodem", download_through("KC")),
    ("--protocols Z: only Zmodem is offered, and arrives", download_through("KP", offered="Z")),
    ("a hang-up on a stdio (pty) door ends it", hang_up_at_the_menu("KD")),
    ("a hang-up on a --connect door ends it", hang_up_at_the_menu("KC")),
    ("an orphaned door: the next caller on its node gets the door", orphaned_door),
]


def main():
    if len(sys.argv) != 4:
        print(__doc__); return 2
    kestamor, template, workdir = sys.argv[1:]
    up = subprocess.run(["bash", os.path.join(here, "run_board.sh"), "-k", kestamor, "-s", template, "-d", workdir],
                        capture_output=True, text=True)
    if up.returncode == 77:
        print(up.stderr.strip() or "SKIP: the board cannot be set up here"); return 77
    if up.returncode != 0:
        print("the board did not start:\n" + up.stdout + up.stderr); return 1
    port = int(up.stdout.strip().split("PORT=")[-1])
    board = Board(port, workdir)
    failures = []
    try:
        for name, run in SCENARIOS:
            board.step(f"--- {name}")
            try:
                failed = run(board)
            except (SystemExit, Exception) as e:  # call.expect ends with SystemExit
                failed = str(e) if isinstance(e, SystemExit) else traceback.format_exc()
            board.step(f"{'FAIL: ' + failed if failed else 'ok'}")
            if failed:
                failures.append(name)
    finally:
        subprocess.run(["bash", os.path.join(here, "run_board.sh"), "-k", kestamor, "-d", workdir, "-x"])
    for name in failures:
        print(f"FAILED: {name}")
    print(f"{len(SCENARIOS) - len(failures)} of {len(SCENARIOS)} scenarios held")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
