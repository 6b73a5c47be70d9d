# Helpers for the tests on remote ports, sourced by them: virtual modems on pseudo-terminals,
# ser2net on 127.0.0.1 in front of them with RFC 2217 accepters on free ports, and everything
# stopped when the test ends. Needs $bin (the program) set before it is sourced.

if ! command -v ser2net >/dev/null; then
  echo "SKIP: ser2net is not installed (scripts/install-deps.sh installs it)"
  exit 77
fi
if ! "$bin" --help 2>&1 | grep -q rfc2217; then
  echo "SKIP: this Baudwrangler has no remote ports"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/bw-remote.XXXXXX")
started=()  # process ids to stop at the end
ser2net_pid=""
cleanup() {
  local pid
  for pid in "${started[@]}"; do
    kill -TERM "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

# A TCP port on 127.0.0.1 that nothing listens on, and that this test has not handed out yet.
taken_ports=" "
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    case $taken_ports in *" $port "*) continue ;; esac
    ss -Htan "( sport = :$port or dport = :$port )" 2>/dev/null | grep -q . && continue
    taken_ports="$taken_ports$port "
    echo "$port"
    return
  done
}

# start_modem NAME: a virtual modem whose pty is linked at $work/NAME.
start_modem() {
  "$bin" --virtual-modem modem --link "$work/$1" > "$work/$1.log" 2>&1 &
  started+=($!)
  local _
  for _ in $(seq 50); do [ -e "$work/$1" ] && return 0; sleep 0.1; done
  echo "the virtual modem $1 made no pty:"; cat "$work/$1.log"
  exit 1
}

# start_ser2net ACCEPTER NAME...: ser2net with one connection per modem NAME, each on a free
# port (in ports[], in order) behind the accepter ACCEPTER: telnet(rfc2217), telnet, or tcp
# alone for raw TCP.
ports=()
start_ser2net() {
  local accepter=$1, name port
  [ "$accepter" = tcp, ] && accepter=""
  shift
  ports=()
  printf '%%YAML 1.1\n---\n' > "$work/ser2net.yaml"
  for name in "$@"; do
    port=$(free_port)
    ports+=("$port")
    cat >> "$work/ser2net.yaml" <<YAML
connection: &$name
  accepter: ${accepter}tcp,127.0.0.1,$port
  connector: serialdev,$work/$name,2400n81,local
  options:
    kickolduser: true
YAML
  done
  ser2net -n -u -c "$work/ser2net.yaml" -P "$work/ser2net.pid" > "$work/ser2net.log" 2>&1 &
  ser2net_pid=$!
  started+=("$ser2net_pid")
  local _ all
  for _ in $(seq 50); do
    all=1
    for port in "${ports[@]}"; do
      ss -Htln "sport = :$port" | grep -q . || all=0
    done
    [ $all = 1 ] && return 0
    sleep 0.1
  done
  echo "ser2net did not listen on ${ports[*]}:"; cat "$work/ser2net.log"
  exit 1
}

stop_ser2net() {
  kill -TERM "$ser2net_pid" 2>/dev/null
  wait "$ser2net_pid" 2>/dev/null
}

# The speed that the pty of modem NAME is set to, as ser2net set it.
pty_speed() {
  stty -F "$work/$1" 2>/dev/null | sed -n 's/^speed \([0-9]*\) baud.*/\1/p'
}

failed=0
expect_text() {  # expect_text FILE TEXT...
  local file=$1 text
  shift
  for text in "$@"; do
    grep -qF -- "$text" "$file" || { echo "missing: $text"; failed=1; }
  done
}

# watch_speeds NAME...: in the background, notes the speed that ser2net gives the pty of each
# modem NAME, as "NAME SPEED" lines in $work/speeds, ten times a second until the test ends.
watch_speeds() {
  (
    while :; do
      for name in "$@"; do echo "$name $(pty_speed "$name")"; done >> "$work/speeds"
      sleep 0.1
    done
  ) &
  started+=($!)
}
