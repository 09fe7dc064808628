#!/usr/bin/env python3
"""The door under a real ENiGMA board: brings the board up once (run_board.sh),
calls it over telnet in each way a sysop sets the door up there, and stops it.

  scenarios.py KESTAMOR_BIN START_TEMPLATE WORKDIR

Exits 0 when every scenario held, 1 when one did not, 77 (skipped) when the
machine lacks what the board needs (node, npm, the board's sources).
Every wait is for a marker with a generous deadline, never for a fixed time.

The scenarios call at once, up to one a node (the door's DOOR.CFG lists 4),
each with its own account (the board refuses an account logged in twice);
the orphaned door, which needs nodes 1 and 2 to itself, calls alone after
the others have left. Every step printed names its scenario.
"""
import os, queue, subprocess, sys, threading, time, traceback

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.dont_write_bytecode = True                         # no __pycache__ in the source tree
import call  # noqa: E402

USERS = ["caller", "caller2", "caller3", "caller4"]   # run_board.sh makes them
DEADLINE = 600                                         # for all the calls at once


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


wait_gone = call.wait_gone


class Board:
    def __init__(self, port, workdir):
        self.port, self.workdir = port, workdir
        self.pid = int(open(os.path.join(workdir, "enigma.pid")).read())
        self.t0 = time.time()
        self.log_start = self.log_size()             # the log goes on from earlier boards
        self.printing = threading.Lock()
        # Held while a door starts: the board's new child is then that door.
        self.door_start = threading.Lock()

    def step(self, what):
        with self.printing:
            print(f"{time.time() - self.t0:7.1f}s   {what}", flush=True)

    def log_path(self):
        return os.path.join(self.workdir, "enigma", "logs", "enigma-bbs.log")

    def log_size(self):
        try:
            return os.path.getsize(self.log_path())
        except OSError:
            return 0

    def log_since(self, offset):
        try:
            with open(self.log_path(), "rb") as f:
                f.seek(offset)
                return f.read()
        except OSError:
            return b""

    def wait_log(self, found, deadline):
        """Waits (bounded) until found(the board's log) holds; the board
        writes it as it goes, so it is read again until then."""
        t0 = time.time()
        while time.time() - t0 < deadline:
            if found(self.log_since(self.log_start)):
                return True
            time.sleep(0.05)
        return False

    def doors(self):
        return set(call.door_pids(self.pid))


class Calls:
    """One scenario's calls: its steps name it, its callers use its account."""

    def __init__(self, board, name, user):
        self.board, self.name, self.user = board, name, user

    def step(self, what):
        self.board.step(f"[{self.name}] {what}")

    def caller(self, user=None):
        tel = call.Telnet(self.board.port, "ansi", 80, 25, None)
        call.login(tel, user or self.user, self.step)
        return tel

    def open_door(self, tel, door):
        """Opens door from the board's menu; the door's process(es). Doors
        start one at a time, so the board's new children are this call's."""
        with self.board.door_start:
            before = self.board.doors()
            call.open_door(tel, door, self.step)
            return self.board.doors() - before

    def leave(self, tel, failed):
        """Logs off; a call that failed only hangs up (its door may be anywhere)."""
        if failed:
            tel.sock.close()
        else:
            call.leave(tel)


def download_through(door, offered=None):
    def run(c):
        tel = c.caller()
        c.open_door(tel, door)
        failed = call.download(tel, "ALLBYTES.BIN", "Z", c.board.workdir, c.step, offered=offered)
        c.leave(tel, failed)
        return failed
    return run


def hang_up_at_the_menu(door):
    def run(c):
        tel = c.caller()
        mine = c.open_door(tel, door)
        if not mine:
            return "no door process to watch"
        tel.sock.close()
        took = wait_gone(mine, 30)
        if took is None:
            return f"door process(es) {sorted(mine)} still running 30 s after the hang-up"
        c.step(f"door process(es) {sorted(mine)} gone {took:.2f}s after the hang-up")
        return None
    return run


def disconnected(node, offset):
    return lambda log: f"Client disconnected from node {node}".encode() in log[offset:]


def orphaned_door(c):
    """The board's kill-on-hang-up is used up by another caller's disconnect,
    so the first caller's door outlives its call and holds node 1; the next
    caller on node 1 must still get the door, and Zmodem through it."""
    b = c.board
    first = c.caller("caller")
    older = c.open_door(first, "KD")
    seen = len(b.log_since(b.log_start))
    other = c.caller("caller2")                  # on node 2; leaves at once
    other.sock.close()
    if not b.wait_log(disconnected(2, seen), 30):
        return "the board did not see the second caller leave"
    seen = len(b.log_since(b.log_start))
    first.sock.close()
    if not b.wait_log(disconnected(1, seen), 30):
        return "the board did not see the first caller leave"
    if any(alive(p) for p in older):
        c.step(f"the first caller's door {sorted(older)} outlives its call")
    else:
        c.step("NOTE: the board ended the first caller's door itself this time")
    nxt = c.caller("caller2")                    # node 1 again
    c.open_door(nxt, "KD")
    if wait_gone(older, 30) is None:
        return f"the older door {sorted(older)} still runs beside the new one"
    failed = call.download(nxt, "ALLBYTES.BIN", "Z", b.workdir, c.step)
    c.leave(nxt, failed)
    return failed


# Called at once, each with an account of its own.
TOGETHER = [
    ("stdio with DOOR.SYS, Zmodem", "KD", download_through("KD")),
    ("stdio with DOOR32.SYS (comm type 2, handle -1), Zmodem", "K32", download_through("K32")),
    ("io: socket with --connect 127.0.0.1:{srvPort}, Zmodem", "KC", download_through("KC")),
    ("--protocols Z: only Zmodem is offered, and arrives", "KP", download_through("KP", offered="Z")),
    ("a hang-up on a stdio (pty) door ends it", "KD hang-up", hang_up_at_the_menu("KD")),
    ("a hang-up on a --connect door ends it", "KC hang-up", hang_up_at_the_menu("KC")),
]
# Then alone: it needs the board's nodes 1 and 2 (the board gives each new
# caller the lowest free node) and no other caller to disconnect meanwhile.
ALONE = ("an orphaned door: the next caller on its node gets the door", "orphan", orphaned_door)
SCENARIOS = TOGETHER + [ALONE]


def attempt(board, scenario, user):
    """Runs one scenario; its failure's text, or None."""
    name, tag, run = scenario
    c = Calls(board, tag, user)
    c.step(f"--- {name}")
    try:
        failed = run(c)
    except (SystemExit, Exception) as e:      # call.expect ends with SystemExit
        failed = str(e) if isinstance(e, SystemExit) else traceback.format_exc()
    c.step(f"{'FAIL: ' + failed if failed else 'ok'}")
    return failed


def run_together(board, scenarios, results):
    """Up to one caller a node at once; each worker keeps its account."""
    todo = queue.Queue()
    for s in scenarios:
        todo.put(s)

    def worker(user):
        while True:
            try:
                s = todo.get_nowait()
            except queue.Empty:
                return
            results[s[0]] = attempt(board, s, user)

    workers = [threading.Thread(target=worker, args=(u,), daemon=True) for u in USERS]
    for w in workers:
        w.start()
    end = time.time() + DEADLINE
    for w in workers:
        w.join(max(0, end - time.time()))
    for name, _, _ in scenarios:                 # every wait is bounded: a hang is a fault
        results.setdefault(name, f"still running after {DEADLINE} s")


def all_gone(board):
    """Every call so far has ended for the board, and every door with it."""
    def found(log):
        return (log.count(b"Client connected on node") == log.count(b"Client disconnected from node")
                and not board.doors())
    return board.wait_log(found, 30)


def main():
    if len(sys.argv) != 4:
        print(__doc__); return 2
    kestamor, template, workdir = sys.argv[1:]
    up = subprocess.run(["bash", os.path.join(here, "run_board.sh"), "-k", kestamor, "-s", template, "-d", workdir, "-q"],
                        capture_output=True, text=True)
    if up.returncode == 77:
        print(up.stderr.strip() or "SKIP: the board cannot be set up here"); return 77
    if up.returncode != 0:
        print("the board did not start:\n" + up.stdout + up.stderr); return 1
    port = int(up.stdout.strip().split("PORT=")[-1])
    board = Board(port, workdir)
    board.step(f"the board is up on port {port}")
    results = {}
    try:
        run_together(board, TOGETHER, results)
        if not all(v is None or not v.startswith("still running") for v in results.values()):
            results[ALONE[0]] = "not run: a call before it did not end"
        elif not all_gone(board):
            results[ALONE[0]] = "not run: the other callers or their doors were still on the board after 30 s"
        else:
            results[ALONE[0]] = attempt(board, ALONE, USERS[0])
    finally:
        subprocess.run(["bash", os.path.join(here, "run_board.sh"), "-k", kestamor, "-d", workdir, "-x"])
    failures = [name for name, _, _ in SCENARIOS if results.get(name)]
    for name in failures:
        print(f"FAILED: {name}: {results[name]}")
    print(f"{len(SCENARIOS) - len(failures)} of {len(SCENARIOS)} scenarios held, {time.time() - board.t0:.1f}s")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
