#!/usr/bin/env bash
# A 38400 bit/s stream (3840 B/s of numbered printable lines) into Baudwrangler's Manual
# terminal on a remote port (ser2net on 127.0.0.1, RFC 2217, in front of a pseudo-terminal),
# and the same stream into picocom on a local pseudo-terminal, side by side in one run in a
# private tmux server. Prints, for each, the lines it showed (a line missing or altered is a
# byte lost) and the CPU it used, and the ratio of the two.
#
# With socat installed, a third copy of the stream goes through a second ser2net port to socat,
# a plain TCP client that only copies the bytes to its terminal: its CPU against picocom's is
# what the network path alone costs (ser2net sends each 80-byte line as two segments, and each
# read of the socket acknowledges them), the floor under any client of a remote port.
#
#   bench/remote_stream.sh [-b BINARY] [-s SECONDS]
#
# Defaults: build/baudwrangler, 60 seconds. Needs ser2net, picocom, tmux, ss and python3.
set -euo pipefail
binary=build/baudwrangler
seconds=60
while getopts "b:s:" option; do
  case $option in
    b) binary=$OPTARG ;;
    s) seconds=$OPTARG ;;
    *) exit 2 ;;
  esac
done
for tool in ser2net picocom tmux ss python3; do
  command -v $tool >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
[ -x "$binary" ] || { echo "no program at $binary (build it first)" >&2; exit 1; }
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")

work=$(mktemp -d "${TMPDIR:-/tmp}/bw-bench.XXXXXX")
server=bw-bench-$$
tmux_() { tmux -L "$server" "$@"; }
pids=()
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The stream: two pseudo-terminals (linked at $work/remote and $work/local) that get the same
# numbered lines, 80 bytes each, 48 a second, once $work/go exists.
cat > "$work/stream.py" <<'PY'
import os, sys, time
work, seconds = sys.argv[1], float(sys.argv[2])
masters = []
for name in ("remote", "local", "plain"):
    master, slave = os.openpty()
    os.symlink(os.ttyname(slave), os.path.join(work, name))
    masters.append(master)
while not os.path.exists(os.path.join(work, "go")):
    time.sleep(0.05)
def line(n):
    return ("L%06d " % n + "".join(chr(65 + (n + i) % 26) for i in range(70)) + "\r\n").encode()
start = time.monotonic()
n = 0
while time.monotonic() - start < seconds:
    n += 1
    for master in masters:
        data = line(n)
        while data:
            data = data[os.write(master, data):]
    time.sleep(max(0.0, start + n * 80 / 3840 - time.monotonic()))
with open(os.path.join(work, "sent"), "w") as out:
    out.write("%d %.2f\n" % (n, time.monotonic() - start))
time.sleep(3600)
PY
python3 "$work/stream.py" "$work" "$seconds" &
pids+=($!)
for _ in $(seq 50); do [ -e "$work/local" ] && break; sleep 0.1; done

free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    ss -Htan "( sport = :$port or dport = :$port )" | grep -q . || break
  done
  echo $port
}
port=$(free_port)
plain_port=$(free_port)
while [ "$plain_port" = "$port" ]; do plain_port=$(free_port); done
cat > "$work/ser2net.yaml" <<YAML
%YAML 1.1
---
connection: &stream
  accepter: telnet(rfc2217),tcp,127.0.0.1,$port
  connector: serialdev,$work/remote,38400n81,local
connection: &plain
  accepter: tcp,127.0.0.1,$plain_port
  connector: serialdev,$work/plain,38400n81,local
YAML
ser2net -n -u -c "$work/ser2net.yaml" -P "$work/ser2net.pid" > "$work/ser2net.log" 2>&1 &
ser2net_pid=$!
pids+=($ser2net_pid)
for _ in $(seq 50); do ss -Htln "sport = :$port" | grep -q . && break; sleep 0.1; done

tmux_ -f /dev/null new-session -d -s bw -x 80 -y 25 "exec $binary rfc2217://127.0.0.1:$port"
tmux_ set-option -g remain-on-exit on >/dev/null
tmux_ new-session -d -s pc -x 80 -y 25 "exec picocom -q -b 38400 $work/local"
bw_pid=$(tmux_ display -p -t bw '#{pane_pid}')
pc_pid=$(tmux_ display -p -t pc '#{pane_pid}')
tc_pid=0
if command -v socat >/dev/null; then
  tmux_ new-session -d -s tc -x 80 -y 25 "exec socat -u TCP:127.0.0.1:$plain_port STDOUT"
  tc_pid=$(tmux_ display -p -t tc '#{pane_pid}')
fi

# Into the Manual terminal: a Setup of the UART alone at 2400 bit/s, then Manual.
until_shown() {
  local _
  for _ in $(seq 600); do
    tmux_ capture-pane -p -t bw | grep -qF "$1" && return 0
    sleep 0.1
  done
  echo "Baudwrangler never showed \"$1\":" >&2
  tmux_ capture-pane -p -t bw >&2
  exit 1
}
keys() {  # one at a time, as a person types: the program drops keys typed ahead of a menu
  local key
  for key in "$@"; do tmux_ send-keys -t bw "$key"; sleep 0.5; done
}
until_shown "PRESS ANY KEY TO START TESTING"
keys x Enter Down Down Enter Down Enter
until_shown "Press any key to see Register Status and Diagnosis"
keys x
until_shown "PRESS ANY KEY TO CONTINUE"
keys x
until_shown "End Program"
keys Left Enter
until_shown "Interactive Mode"
sleep 1

# CPU time in nanoseconds (the scheduler's count, finer than the clock ticks of /proc/PID/stat)
# and wake-ups (voluntary context switches).
cpu_ns() { awk '{ print $1 }' "/proc/$1/schedstat"; }
wakes() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$1/status"; }
bw_before=$(cpu_ns "$bw_pid")
pc_before=$(cpu_ns "$pc_pid")
s2n_before=$(cpu_ns "$ser2net_pid")
bw_wakes=$(wakes "$bw_pid")
pc_wakes=$(wakes "$pc_pid")
if [ "$tc_pid" != 0 ]; then
  tc_before=$(cpu_ns "$tc_pid")
  tc_wakes=$(wakes "$tc_pid")
fi
start=$SECONDS
touch "$work/go"
# Both screens, five times a second: 22 rows scroll by in about half a second.
end=$((SECONDS + seconds + 3))
cp /dev/null "$work/bw.screens"
cp /dev/null "$work/tc.screens"
while [ $SECONDS -lt $end ]; do
  tmux_ capture-pane -p -t bw >> "$work/bw.screens"
  tmux_ capture-pane -p -t pc >> "$work/pc.screens"
  [ "$tc_pid" = 0 ] || tmux_ capture-pane -p -t tc >> "$work/tc.screens"
  sleep 0.2
done
bw_after=$(cpu_ns "$bw_pid")
pc_after=$(cpu_ns "$pc_pid")
s2n_after=$(cpu_ns "$ser2net_pid")
bw_wakes=$(($(wakes "$bw_pid") - bw_wakes))
pc_wakes=$(($(wakes "$pc_pid") - pc_wakes))
tc_used=-1
if [ "$tc_pid" != 0 ]; then
  tc_used=$(($(cpu_ns "$tc_pid") - tc_before))
  tc_wakes=$(($(wakes "$tc_pid") - tc_wakes))
fi
read -r sent took < "$work/sent"

python3 - "$work" "$sent" "$took" "$((bw_after - bw_before))" "$((pc_after - pc_before))" \
  "$((s2n_after - s2n_before))" "$bw_wakes" "$pc_wakes" "$((end - start))" \
  "$tc_used" "${tc_wakes:-0}" <<'PY'
import re, sys
work, sent, took = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
bw, pc, s2n, bw_wakes, pc_wakes, watched, tc, tc_wakes = map(int, sys.argv[4:])
hz = 1e9  # the CPU times are in nanoseconds
def expected(n):
    return "L%06d " % n + "".join(chr(65 + (n + i) % 26) for i in range(70))
def shown(name):
    good, bad = set(), set()
    for row in open("%s/%s.screens" % (work, name), encoding="utf-8", errors="replace"):
        m = re.match(r"^(L(\d{6}) \S{70})\s*$", row)
        if m:
            n = int(m.group(2))
            (good if m.group(1) == expected(n) else bad).add(n)
    return good, bad - good
print("stream: %d lines of 80 bytes in %.1f s (%.0f B/s)" % (sent, took, sent * 80 / took))
runs = [("baudwrangler (ser2net)", "bw", bw, bw_wakes), ("picocom (local pty)", "pc", pc, pc_wakes)]
if tc >= 0:
    runs.append(("socat (ser2net, TCP)", "tc", tc, tc_wakes))
for label, name, ticks, woke in runs:
    good, bad = shown(name)
    missing = sent - len(good)
    print("%-24s lines shown %d of %d, missing %d, altered %d; CPU %.2f s (%.2f%% of one core),"
          " %.0f wake-ups/s" % (label, len(good), sent, missing, len(bad), ticks / hz,
                                100.0 * ticks / hz / watched, woke / watched))
    gaps, n = [], 1
    while n <= sent:
        if n not in good:
            first = n
            while n <= sent and n not in good:
                n += 1
            gaps.append("%d-%d" % (first, n - 1) if n - 1 > first else str(first))
        n += 1
    if gaps:
        print("%-24s missing: %s" % ("", " ".join(gaps[:12]) + (" ..." if len(gaps) > 12 else "")))
print("ser2net (both ports)     CPU %.2f s" % (s2n / hz))
print("CPU ratio baudwrangler / picocom: %.2f" % (bw / max(pc, 1)))
if tc >= 0:
    print("CPU ratio socat / picocom: %.2f (the network path alone)" % (tc / max(pc, 1)))
    print("CPU ratio baudwrangler / socat: %.2f" % (bw / max(tc, 1)))
PY
