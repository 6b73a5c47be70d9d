#!/usr/bin/env bash
# The virtual modem checked by a terminal program that is not ours: picocom in tmux sends "AT"
# and gets "OK", "ATI0" and gets the modem's product code.
#   picocom_test.sh BINARY
set -u
bin=${1:?binary}
command -v picocom > /dev/null || { echo "SKIP: picocom is not installed"; exit 77; }
command -v tmux > /dev/null || { echo "SKIP: tmux is not installed"; exit 77; }
. "$(dirname "$0")/virtual_modem.sh"
start_virtual_modem "$bin" modem
server=bw-picocom-$$
session_ended() { tmux -L "$server" kill-server 2>/dev/null; stop_virtual_modem; }
trap session_ended EXIT

tmux -L "$server" new-session -d -x 80 -y 24 "picocom --quiet -b 2400 $modem_link"
pane() { tmux -L "$server" capture-pane -p; }
# Waits up to 10 s for a line of the pane that is exactly $1.
wait_for_line() {
  for _ in $(seq 100); do
    pane | sed 's/ *$//' | grep -qx -- "$1" && return 0
    sleep 0.1
  done
  echo "picocom never showed the line '$1'; its screen:"; pane
  return 1
}
type_line() { tmux -L "$server" send-keys -l "$1"; tmux -L "$server" send-keys C-m; }

failed=0
sleep 0.5  # picocom opens the port
type_line AT
wait_for_line OK || failed=1
type_line ATI0
wait_for_line 240 || failed=1
# Ctrl-A Ctrl-X leaves picocom.
tmux -L "$server" send-keys C-a C-x
# Told to stop, the modem ends in order: exit 0 and its link gone.
stop_virtual_modem
trap - EXIT
tmux -L "$server" kill-server 2>/dev/null
[ "$modem_status" = 0 ] || { echo "the virtual modem ended with $modem_status on SIGTERM"; failed=1; }
[ ! -e "$modem_link" ] || { echo "the virtual modem left its link behind"; failed=1; }
exit $failed
