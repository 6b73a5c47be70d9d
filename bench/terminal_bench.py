#!/usr/bin/python3
"""Baudwrangler in a terminal beside picocom, measured in one run.

    bench/terminal_bench.py [--binary build/baudwrangler] [--term TERM] [--quick]

Each program runs in an 80 x 25 pseudo-terminal that this script holds, so that every byte it
writes to its terminal is counted and timed (the screen is read back through pyte, a terminal
emulator). Their serial side is a second pseudo-terminal pair: Baudwrangler takes its end as
COM1 (`baudwrangler /dev/pts/N`) and shows it in the Manual terminal, picocom opens the same
kind of pair; this script is the peer at the other end. Two tables are printed:

  - prompt and quiet: a key's echo, the answer to "ATI0" on the simulated PC, the CPU and the
    wake-ups while the program waits (at the menu bar, at a "Press any key" prompt, on a quiet
    port), and a slow stream of 192 characters a second: CPU, wake-ups, bytes written to the
    terminal and system calls per character, peak memory;
  - a 38400 bit/s stream (3840 characters a second of numbered lines) for a minute: every line
    must be found on the screen, the CPU beside picocom's, the bytes written per character.

Wake-ups are the voluntary context switches (each sleep of the process ends in one), CPU time
is the scheduler's, system calls are counted by strace. The machine's other load shows in
the figures: run it on a quiet machine, and compare ratios rather than absolute values.
Needs picocom, strace and python3-pyte (scripts/install-deps.sh installs them).
"""

import argparse
import fcntl
import glob
import os
import re
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import termios
import threading
import time
import tty

try:
    import pyte
except ImportError:
    pyte = None

COLUMNS, ROWS = 80, 25
DOWN, LEFT, ENTER, ALT_X = b"\x1b[B", b"\x1b[D", b"\r", b"\x1bx"
PRINTABLE = "".join(chr(c) for c in range(0x21, 0x7F))
LINE_TEXT = 57  # printable characters after a line's number: lines of 66 bytes with CR LF


class Timeout(Exception):
    pass


# --- what a process costs, from /proc ---

def tasks(pid):
    return glob.glob(f"/proc/{pid}/task/*")


def cpu_seconds(pid):
    total = 0
    for task in tasks(pid):
        try:
            with open(f"{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total / 1e9


def wakeups(pid):
    total = 0
    for task in tasks(pid):
        try:
            with open(f"{task}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def peak_rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")


class Usage:
    """CPU time and wake-ups of a process over a stretch of time."""

    def __init__(self, pid):
        self.pid = pid
        self.start = time.monotonic()
        self.cpu = cpu_seconds(pid)
        self.wakes = wakeups(pid)

    def stop(self):
        seconds = time.monotonic() - self.start
        self.seconds = seconds
        self.cpu_used = cpu_seconds(self.pid) - self.cpu
        self.wakes_counted = wakeups(self.pid) - self.wakes
        self.cpu_percent = 100 * self.cpu_used / seconds
        self.wakes_per_second = self.wakes_counted / seconds
        return self


# --- the terminal a program runs in ---

class RecordingScreen(pyte.Screen if pyte else object):
    """A screen that keeps every row that scrolls out of the scrolling region."""

    def __init__(self, columns, lines):
        super().__init__(columns, lines)
        self.scrolled_out = []

    def row(self, y):
        line = self.buffer[y]
        return "".join(line[x].data for x in range(self.columns))

    def index(self):
        top, bottom = self.margins or (0, self.lines - 1)
        if self.cursor.y == bottom:
            self.scrolled_out.append(self.row(top))
        super().index()


class Terminal:
    """A program in a pseudo-terminal of 80 x 25 whose output is kept with the time it came."""

    def __init__(self, argv, term):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        env = dict(os.environ, TERM=term, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.process = subprocess.Popen(
            argv, stdin=slave, stdout=slave, stderr=slave, env=env, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.pid = self.process.pid
        self.output = bytearray()
        self.chunks = []  # (time, start, end) of each read
        self.lock = threading.Condition()
        self.screen = RecordingScreen(COLUMNS, ROWS)
        self.stream = pyte.ByteStream(self.screen)
        self.fed = 0  # chunks fed to the screen
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                data = b""
            now = time.monotonic()
            with self.lock:
                if data:
                    start = len(self.output)
                    self.output += data
                    self.chunks.append((now, start, len(self.output)))
                else:
                    self.closed = True
                self.lock.notify_all()
            if not data:
                return

    def type(self, keys):
        os.write(self.master, keys)

    def text(self):
        return "\n".join(self.screen.display)

    def bytes_written(self):
        with self.lock:
            return len(self.output)

    def catch_up(self, each_chunk=None):
        """Feeds the screen what arrived; returns the time of the chunk after which
        `each_chunk` (a test of the screen) first held, or None."""
        with self.lock:
            pending = self.chunks[self.fed:]
            self.fed = len(self.chunks)
            data = bytes(self.output)
        held = None
        for when, start, end in pending:
            self.stream.feed(data[start:end])
            if held is None and each_chunk is not None and each_chunk(self.screen):
                held = when
        return held

    def wait_for(self, test, timeout=60):
        """Waits until `test` holds for the screen; returns the time of the output that made
        it hold."""
        if isinstance(test, str):
            text = test
            test = lambda screen: text in "\n".join(screen.display)
        deadline = time.monotonic() + timeout
        while True:
            when = self.catch_up(test)
            if when is not None:
                return when
            if test(self.screen):
                return time.monotonic()
            with self.lock:
                if self.fed == len(self.chunks):
                    remaining = deadline - time.monotonic()
                    if remaining <= 0 or getattr(self, "closed", False):
                        raise Timeout(f"{test!r} did not come; the screen shows:\n{self.text()}")
                    self.lock.wait(min(remaining, 0.5))

    def settle(self, quiet=0.3, timeout=10):
        """Waits until the program has written nothing for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        last = self.bytes_written()
        quiet_since = time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.05)
            now_written = self.bytes_written()
            if now_written != last:
                last, quiet_since = now_written, time.monotonic()
            elif time.monotonic() - quiet_since >= quiet:
                break

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


# --- the serial side: a pseudo-terminal pair whose far end is this script ---

class Line:
    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.echo = False
        self.received = 0
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 4096)
            except OSError:
                return
            if not data:
                return
            self.received += len(data)
            if self.echo:
                os.write(self.master, data)

    def feed(self, data, rate, tick):
        """Writes `data` at `rate` bytes a second, in pieces every `tick` seconds (at least a
        byte each); returns how late the last piece went out, in seconds."""
        step = max(tick, 1.0 / rate)
        start = time.monotonic()
        sent, k = 0, 0
        while sent < len(data):
            k += 1
            due_time = start + k * step
            pause = due_time - time.monotonic()
            if pause > 0:
                time.sleep(pause)
            due = min(len(data), max(sent + 1, round(k * step * rate)))
            os.write(self.master, data[sent:due])
            sent = due
        return time.monotonic() - (start + len(data) / rate)


def numbered_lines(total_bytes, first=0):
    """Numbered lines of printable text, each "NNNNNN text\\r\\n", at least `total_bytes`."""
    lines, n, size = [], first, 0
    while size < total_bytes:
        start = n % len(PRINTABLE)
        line = f"{n:06d} {(PRINTABLE * 2)[start:start + LINE_TEXT]}\r\n"
        lines.append(line)
        size += len(line)
        n += 1
    return "".join(lines).encode(), range(first, n)


def lines_found(terminal, start_chunk, numbers):
    """The numbered lines of `numbers` that stood whole on the screen at some moment after
    `start_chunk` (rows are looked at after every read of the program's output, and as they
    scroll out)."""
    expected = {}
    for n in numbers:
        start = n % len(PRINTABLE)
        expected[f"{n:06d}"] = (PRINTABLE * 2)[start:start + LINE_TEXT]
    pattern = re.compile(r"(\d{6}) (\S{%d})" % LINE_TEXT)
    found = set()
    screen = terminal.screen

    def look(row):
        for match in pattern.finditer(row):
            if expected.get(match.group(1)) == match.group(2):
                found.add(int(match.group(1)))

    with terminal.lock:
        pending = terminal.chunks[terminal.fed:]
        terminal.fed = len(terminal.chunks)
        data = bytes(terminal.output)
    assert terminal.fed >= start_chunk
    screen.dirty.clear()
    for _, start, end in pending:
        screen.scrolled_out.clear()
        terminal.stream.feed(data[start:end])
        for row in screen.scrolled_out:
            look(row)
        for y in screen.dirty:
            if 0 <= y < ROWS:
                look(screen.row(y))
        screen.dirty.clear()
    return found


# --- driving the programs ---

def baudwrangler_to_manual(terminal):
    """From the start to the Manual terminal, through a Setup of the UART only at 2400 bit/s.
    Stops at the "Press any key" prompt, at the menu bar and in the Manual terminal. Keys are
    typed only once the program is quiet: it discards keys typed before it asks."""

    def answer(text, keys):
        terminal.wait_for(text)
        terminal.settle()
        terminal.type(keys)

    answer("PRESS ANY KEY TO START TESTING", b"x")
    answer("Ports", ENTER)
    answer("Baud", DOWN + DOWN + ENTER)
    answer("Select an Option", DOWN + ENTER)
    terminal.wait_for(lambda s: "Press any key" in "\n".join(s.display))
    terminal.settle(quiet=1)
    yield "press any key"
    terminal.type(b"x")
    answer(lambda s: "CONTINUE" in "\n".join(s.display) or
           "Hardware tests OK" in "\n".join(s.display), b"x")
    terminal.wait_for("Select from the menu")
    terminal.settle(quiet=1)
    yield "menu bar"
    terminal.type(LEFT + ENTER)
    terminal.wait_for("Interactive Mode")
    terminal.settle()
    yield "manual"


def idle_usage(pid, seconds):
    usage = Usage(pid)
    time.sleep(seconds)
    return usage.stop()


def echo_latencies(terminal, count, pause=0.15):
    """Types letters one at a time; each one's time from the key to its echo on the screen."""
    times = []
    typed = ""
    for i in range(count):
        letter = "abcdefghijklmnopqrstuvwxyz"[i % 26]
        typed += letter
        terminal.catch_up()
        target = typed
        start = time.monotonic()
        terminal.type(letter.encode())
        shown = terminal.wait_for(lambda s: target in "\n".join(s.display), timeout=10)
        times.append((shown - start) * 1000)
        time.sleep(pause)
    return times


def strace_calls(pid, seconds_or_event):
    """System calls of `pid` while `seconds_or_event` runs: (total, poll family)."""
    out = f"/tmp/bw-bench-strace-{pid}.txt"
    tracer = subprocess.Popen(["strace", "-f", "-c", "-o", out, "-p", str(pid)],
                              stderr=subprocess.DEVNULL)
    time.sleep(0.5)  # attached
    seconds_or_event()
    tracer.send_signal(signal.SIGINT)
    tracer.wait()
    total = polls = 0
    with open(out) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 5 and fields[-1] == "total":
                total = int(fields[3])
            elif len(fields) >= 5 and fields[-1] in ("poll", "ppoll", "select", "pselect6",
                                                     "epoll_wait", "epoll_pwait"):
                polls += int(fields[3])
    os.unlink(out)
    return total, polls


def stream_both(terminals_and_lines, data, rate, tick):
    """Feeds `data` to every line at once; returns per program its usage, the bytes it wrote to
    its terminal and the chunk where its stream began."""
    starts = []
    for terminal, line in terminals_and_lines:
        terminal.settle()
        terminal.catch_up()
        starts.append((terminal.bytes_written(), terminal.fed))
    usages = [Usage(terminal.pid) for terminal, _ in terminals_and_lines]
    feeders = [threading.Thread(target=line.feed, args=(data, rate, tick))
               for _, line in terminals_and_lines]
    for feeder in feeders:
        feeder.start()
    for feeder in feeders:
        feeder.join()
    time.sleep(0.3)  # the last pieces shown
    results = [usage.stop() for usage in usages]
    for terminal, _ in terminals_and_lines:
        terminal.settle()
    return [(usage, terminal.bytes_written() - written, chunk)
            for usage, (terminal, _), (written, chunk) in zip(results, terminals_and_lines, starts)]


# --- the tables ---

def ratio(a, b):
    if b == 0:
        return "-" if a == 0 else "inf"
    return f"{a / b:.2f}x"


def print_table(title, rows):
    print(f"\n{title}\n")
    header = ("figure", "Baudwrangler", "picocom", "ratio", "goal")
    widths = [max(len(str(row[i])) for row in [header] + rows) for i in range(5)]
    line = lambda row: "| " + " | ".join(str(c).ljust(w) for c, w in zip(row, widths)) + " |"
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in rows:
        print(line(row))


def median_ms(times):
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default="build/baudwrangler")
    parser.add_argument("--term", default=None, help="TERM for both (default tmux-256color)")
    parser.add_argument("--quick", action="store_true", help="shorter stretches, for a try")
    args = parser.parse_args()

    missing = [name for name in ("picocom", "strace") if shutil.which(name) is None]
    if pyte is None:
        missing.append("python3-pyte")
    if missing:
        sys.exit(f"missing: {' '.join(missing)} (scripts/install-deps.sh installs them)")
    if not os.access(args.binary, os.X_OK):
        sys.exit(f"no program at {args.binary} (build it first)")
    term = args.term
    if term is None:
        term = "tmux-256color" if subprocess.run(["infocmp", "tmux-256color"],
                                                 capture_output=True).returncode == 0 \
            else "xterm-256color"
    idle_seconds = 4 if args.quick else 10
    slow_seconds = 8 if args.quick else 20
    fast_seconds = 15 if args.quick else 60
    echoes = 10 if args.quick else 20
    binary = os.path.abspath(args.binary)
    version = subprocess.run(["picocom", "--help"], capture_output=True, text=True).stdout
    picocom_version = version.split()[1] if version.startswith("picocom") else "?"
    print(f"Baudwrangler ({binary}) beside picocom {picocom_version}: "
          f"TERM={term}, {COLUMNS} x {ROWS}, one run")

    started = []
    try:
        # The simulated PC: prompts, the menu bar, the modem's echo and its answer to ATI0.
        simulated = Terminal([binary, "--machine", "default"], term)
        started.append(simulated)
        steps = baudwrangler_to_manual(simulated)
        next(steps)
        at_prompt = idle_usage(simulated.pid, idle_seconds)
        next(steps)
        at_menu = idle_usage(simulated.pid, idle_seconds)
        next(steps)
        simulated_echo = echo_latencies(simulated, echoes)
        simulated.type(ENTER)  # not a command: the modem ignores it
        simulated.settle()
        for key in b"ATI0":
            simulated.type(bytes([key]))
            time.sleep(0.1)
        simulated.wait_for("ATI0")
        simulated.settle()
        start = time.monotonic()
        simulated.type(ENTER)
        ati0 = (simulated.wait_for(lambda s: any(r.strip() == "240" for r in s.display))
                - start) * 1000
        simulated.stop()

        # Host ports: a pseudo-terminal pair each.
        line_bw, line_pc = Line(), Line()
        bw = Terminal([binary, line_bw.path], term)
        started.append(bw)
        pc = Terminal(["picocom", "-q", "-b", "38400", line_pc.path], term)
        started.append(pc)
        for _ in baudwrangler_to_manual(bw):
            pass
        pc.settle(quiet=1)
        quiet = [idle_usage(t.pid, idle_seconds) for t in (bw, pc)]  # one after the other

        line_bw.echo = line_pc.echo = True
        echo = [echo_latencies(t, echoes) for t in (bw, pc)]
        line_bw.echo = line_pc.echo = False
        for line in (line_bw, line_pc):
            os.write(line.master, b"\r\n")
        pairs = [(bw, line_bw), (pc, line_pc)]

        slow_data, slow_numbers = numbered_lines(192 * slow_seconds)
        slow = stream_both(pairs, slow_data, 192, 0)
        slow_found = [len(lines_found(t, chunk, slow_numbers)) for (t, _), (_, _, chunk)
                      in zip(pairs, slow)]

        traced_data, traced_numbers = numbered_lines(192 * min(slow_seconds, 10),
                                                     first=slow_numbers.stop)
        calls = []
        for t, line in pairs:
            t.settle()
            calls.append(strace_calls(t.pid, lambda: line.feed(traced_data, 192, 0)))
            t.settle()
            t.catch_up()

        fast_data, fast_numbers = numbered_lines(3840 * fast_seconds, first=traced_numbers.stop)
        fast = stream_both(pairs, fast_data, 3840, 0.010)
        fast_found = [len(lines_found(t, chunk, fast_numbers)) for (t, _), (_, _, chunk)
                      in zip(pairs, fast)]
        rss = [peak_rss_mb(t.pid) for t in (bw, pc)]
    finally:
        for terminal in started:
            terminal.stop()

    slow_chars = len(slow_data)
    traced_chars = len(traced_data)
    fast_chars = len(fast_data)
    ms = lambda v: f"{v:.1f} ms"
    pct = lambda u: f"{u.cpu_percent:.3f} %"
    per_s = lambda u: f"{u.wakes_per_second:.1f}"
    e_bw, e_pc = median_ms(echo[0]), median_ms(echo[1])
    print_table(
        "Prompt and quiet (medians of the echoes)", [
            (f"key typed in the Manual terminal to its echo, peer echoing on a pty (n = {echoes})",
             ms(e_bw), ms(e_pc), ratio(e_bw, e_pc), "a few ms"),
            (f"the same on the simulated PC, 2400 bit/s modem (n = {echoes})",
             ms(median_ms(simulated_echo)), "-", "-", "2 line times (8.3 ms) + a few ms"),
            ("\"ATI0\" Enter to its answer on the screen (simulated PC)", ms(ati0), "-", "-",
             "the modem's own time, about 80 ms"),
            ("idle at the menu bar: wake-ups/s, CPU",
             f"{per_s(at_menu)}, {pct(at_menu)}", f"{per_s(quiet[1])}, {pct(quiet[1])}", "-",
             "0, 0.00 %"),
            ("idle at \"Press any key\" (getch): wake-ups/s, CPU",
             f"{per_s(at_prompt)}, {pct(at_prompt)}", f"{per_s(quiet[1])}, {pct(quiet[1])}", "-",
             "0, 0.00 %"),
            ("Manual terminal, 192 characters/s arriving: CPU",
             pct(slow[0][0]), pct(slow[1][0]), ratio(slow[0][0].cpu_used, slow[1][0].cpu_used),
             "at most 2x"),
            ("the same: wake-ups/s", per_s(slow[0][0]), per_s(slow[1][0]),
             ratio(slow[0][0].wakes_per_second, slow[1][0].wakes_per_second), "at most 2x"),
            ("the same: bytes written to the terminal per character",
             f"{slow[0][1] / slow_chars:.2f}", f"{slow[1][1] / slow_chars:.2f}",
             ratio(slow[0][1], slow[1][1]), "at most 2"),
            ("the same: system calls per character (poll family)",
             f"{calls[0][0] / traced_chars:.2f} ({calls[0][1] / traced_chars:.2f})",
             f"{calls[1][0] / traced_chars:.2f} ({calls[1][1] / traced_chars:.2f})",
             ratio(calls[0][0], calls[1][0]), "at most 2x"),
            ("the same: lines shown whole, of those sent",
             f"{slow_found[0]}/{len(slow_numbers)}", f"{slow_found[1]}/{len(slow_numbers)}",
             "-", "all"),
            ("peak RSS", f"{rss[0]:.1f} MB", f"{rss[1]:.1f} MB", ratio(rss[0], rss[1]),
             "at most 8 MB"),
        ])
    print_table(
        f"A 38400 bit/s stream: {fast_chars} characters in {fast_seconds} s of numbered lines", [
            ("lines shown whole, of those sent", f"{fast_found[0]}/{len(fast_numbers)}",
             f"{fast_found[1]}/{len(fast_numbers)}", "-", "all (no byte lost)"),
            ("CPU", pct(fast[0][0]), pct(fast[1][0]),
             ratio(fast[0][0].cpu_used, fast[1][0].cpu_used), "at most 2x"),
            ("wake-ups/s", per_s(fast[0][0]), per_s(fast[1][0]),
             ratio(fast[0][0].wakes_per_second, fast[1][0].wakes_per_second), "-"),
            ("bytes written to the terminal per character", f"{fast[0][1] / fast_chars:.2f}",
             f"{fast[1][1] / fast_chars:.2f}", ratio(fast[0][1], fast[1][1]), "at most 4"),
            ("idle on a quiet port (Manual terminal): wake-ups/s, CPU",
             f"{per_s(quiet[0])}, {pct(quiet[0])}", f"{per_s(quiet[1])}, {pct(quiet[1])}", "-",
             "at most 1/s"),
        ])


if __name__ == "__main__":
    main()
