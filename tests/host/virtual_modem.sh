# Sourced by the host port tests: starts a virtual modem of MODEL on a new pseudo-terminal
# (reachable as $modem_link) and stops it, and removes the work directory, on exit.
#   start_virtual_modem BINARY MODEL
start_virtual_modem() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/bw-host.XXXXXX")
  modem_link=$work/modem
  "$1" --virtual-modem "$2" --link "$modem_link" > "$work/modem.log" 2>&1 &
  modem_pid=$!
  trap stop_virtual_modem EXIT
  for _ in $(seq 50); do [ -e "$modem_link" ] && return 0; sleep 0.1; done
  echo "the virtual modem made no pty:"; cat "$work/modem.log"
  exit 1
}

stop_virtual_modem() {
  kill -TERM "$modem_pid" 2>/dev/null
  wait "$modem_pid" 2>/dev/null
  modem_status=$?
  rm -rf "$work"
}
