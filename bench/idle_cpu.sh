#!/usr/bin/env bash
# The CPU that Baudwrangler uses while it sits waiting for a key in a real terminal, and how
# soon it answers a key after that wait. Runs the program in a private tmux server.
#
#   bench/idle_cpu.sh [-b BINARY] [-s SECONDS] [-k KEY] [PROGRAM ARGUMENTS...]
#
# Defaults: build/baudwrangler, 10 seconds, the key Enter, arguments "--machine bare".
# Prints the CPU time used during the wait (as a share of one core) and the time from the key
# to the first change of the screen (or the end of the program).
set -euo pipefail
binary=build/baudwrangler
seconds=10
key=Enter
while getopts "b:s:k:" option; do
  case $option in
    b) binary=$OPTARG ;;
    s) seconds=$OPTARG ;;
    k) key=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 0 ] && set -- --machine bare
command -v tmux >/dev/null || { echo "tmux is needed" >&2; exit 1; }
[ -x "$binary" ] || { echo "no program at $binary (build it first)" >&2; exit 1; }

server=bw-bench-$$
tmux_() { tmux -L "$server" "$@"; }
trap 'tmux_ kill-server 2>/dev/null || true' EXIT

tmux_ -f /dev/null new-session -d -x 100 -y 30 "exec $(printf '%q ' "$binary" "$@")"
tmux_ set-option -g remain-on-exit on >/dev/null
pid=$(tmux_ display -p '#{pane_pid}')
sleep 1  # let it start and reach its first wait

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
before=$(cpu_ticks)
sleep "$seconds"
after=$(cpu_ticks)
awk -v t=$((after - before)) -v hz="$ticks" -v s="$seconds" \
  'BEGIN { printf "idle: %.2f%% of one core (%d ticks in %s s)\n", 100 * t / hz / s, t, s }'

screen_before=$(tmux_ capture-pane -p)
start=$(date +%s%N)
tmux_ send-keys "$key"
while :; do
  now=$(date +%s%N)
  if [ "$(tmux_ display -p '#{pane_dead}')" = 1 ] || [ "$(tmux_ capture-pane -p)" != "$screen_before" ]; then
    echo "answer to $key: $(((now - start) / 1000000)) ms"
    break
  fi
  if [ $((now - start)) -gt 5000000000 ]; then
    echo "answer to $key: none within 5 s"
    break
  fi
done
