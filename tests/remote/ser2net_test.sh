#!/usr/bin/env bash
# Baudwrangler in script mode on remote ports: ser2net on 127.0.0.1 with Telnet accepters in
# front of virtual modems on pseudo-terminals.
#   ser2net_test.sh BINARY CASE
# CASE: modem            a modem Setup, the S-registers and "AT" in the Manual terminal over
#                        RFC 2217, and a speed change with Alt-B that reaches the port
#       four_ports       COM1 to COM4 on four ser2net ports: the start-up detection names them,
#                        a Setup of COM3 reaches the modem behind the third
#       server_stopped   ser2net stopped in the middle of a Setup: the program goes on, says so
#                        and ends cleanly
#       without_option   a plain Telnet and a raw TCP accepter: the data path works, and the
#                        program says once that the line settings cannot be reached
set -u
bin=${1:?binary}
case=${2:?case}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/ser2net.sh"

run() {  # run OUTPUT ARGUMENTS...: the program in script mode
  local output=$1
  shift
  "$bin" "$@" > "$work/$output" 2>&1
  echo "=== status $?" >> "$work/$output"
}
show_on_failure() {
  if [ $failed != 0 ]; then
    local file
    for file in "$@"; do echo "--- $file:"; cat "$work/$file"; done
    echo "--- ser2net:"; cat "$work/ser2net.log"
  fi
}

# The start-up, and a modem Setup to the warning that a cable without status lines brings.
setup_keys='until:"PRESS ANY KEY TO START TESTING" screen x Enter Down Down Enter Enter
until:"Press any key to see Register Status and Diagnosis" screen'

case $case in
modem)
  start_modem m1
  start_ser2net 'telnet(rfc2217)' m1
  address=127.0.0.1:${ports[0]}
  watch_speeds m1
  run out rfc2217://$address --keys "$setup_keys x until:\"PRESS ANY KEY TO CONTINUE\" x Left Enter
    until:\"Interactive Mode\" \"AT\" Enter until:\"OK\" \"ATS2?S3?S4?S5?S12?\" Enter
    until:\"050\" screen Alt-B Down Enter wait:1500 \"AT\" Enter wait:1500 screen Alt-X"
  expect_text "$work/out" "rfc2217://$address" "A 16550AN Buffered UART has been detected" \
    "Modem Microprocessor ON-LINE" "=== end: script exhausted" "=== status 0"
  # The Manual terminal: "OK" for "AT", then S2, S3, S4, S5 and S12 on lines of their own.
  terminal=$(awk '/Interactive Mode/ { n++ } n == 1' "$work/out" | sed 's/ *$//' |
    grep -E '^(AT|OK|[0-9]{3})' | head -n 8)
  [ "$terminal" = $'AT\nOK\nATS2?S3?S4?S5?S12?\n043\n013\n010\n008\n050' ] ||
    { echo "the Manual terminal shows:"; echo "$terminal"; failed=1; }
  # Alt-B's 1200 bit/s reached the port through ser2net, and the modem still answers.
  grep -qx "m1 1200" "$work/speeds" ||
    { echo "ser2net never set the port to 1200:"; sort -u "$work/speeds"; failed=1; }
  [ "$(awk '/Interactive Mode/ { n++ } n == 2' "$work/out" | grep -c '^OK')" -ge 2 ] ||
    { echo "no OK at 1200 bit/s"; failed=1; }
  show_on_failure out
  ;;

four_ports)
  for name in m1 m2 m3 m4; do start_modem $name; done
  start_ser2net 'telnet(rfc2217)' m1 m2 m3 m4
  addresses=()
  for port in "${ports[@]}"; do addresses+=("rfc2217://127.0.0.1:$port"); done
  watch_speeds m1 m2 m3 m4
  # COM3 at 1200 bit/s: only the third port changes its speed.
  run out "${addresses[@]}" --keys 'until:"ALL Available COMM ports are in use" screen x
    until:"PRESS ANY KEY TO START TESTING" x Down Down Enter Down Enter Enter
    until:"Press any key to see Register Status and Diagnosis" screen'
  detection=$(awk '/=== cursor/ { exit } { print }' "$work/out" | sed 's/^ *//; s/ *$//')
  expected_detection=""
  for i in 1 2 3 4; do
    expected_detection+="COMM $i   Port $(echo 3f8 2f8 3e8 2e8 | cut -d' ' -f$i)  "
    expected_detection+="${addresses[$((i - 1))]}"$'\n'
  done
  [ "$(echo "$detection" | grep -E '^COMM [1-4] ')"$'\n' = "$expected_detection" ] ||
    { echo "the start-up detection lists:"; echo "$detection"; failed=1; }
  expect_text "$work/out" "Modem Microprocessor ON-LINE" \
    "Setting Port 3 , Port address 3E8 to baud rate 1200" "=== status 0"
  others=$(grep -v -e '^m3 ' -e ' 2400$' -e ' $' "$work/speeds" | sort -u)
  { [ -z "$others" ] && grep -qx "m3 1200" "$work/speeds"; } ||
    { echo "the speeds of the ports:"; sort -u "$work/speeds"; failed=1; }
  show_on_failure out
  ;;

server_stopped)
  start_modem m1
  start_ser2net 'telnet(rfc2217)' m1
  address=127.0.0.1:${ports[0]}
  # Once the modem tests are done, ser2net goes; the register checks then find an empty bus.
  lost="connection to $address lost: the port reads as if no UART were there"
  # The program goes on to its diagnosis of the empty bus, and Control-Break ends it there.
  run out rfc2217://$address --keys "$setup_keys until:\"$lost\" screen x
    until:\"PRESS ANY KEY TO CONTINUE\" screen Ctrl-C screen y" &
  program=$!
  for _ in $(seq 600); do
    grep -q "Press any key to see Register Status" "$work/out" 2>/dev/null && break
    sleep 0.1
  done
  stop_ser2net
  wait $program
  expect_text "$work/out" "Modem Microprocessor ON-LINE" "$lost" "=== end: exit 0" "=== status 0"
  # Said once: the first screen after the loss has it, and it is the only notice.
  [ "$(grep -c 'connection to .* made again' "$work/out")" = 0 ] || { echo "came back?"; failed=1; }
  show_on_failure out
  ;;

without_option)
  start_modem m1
  for accepter in telnet tcp; do
    start_ser2net $accepter m1
    address=127.0.0.1:${ports[0]}
    what=$([ $accepter = tcp ] && echo "raw TCP" || echo "plain Telnet")
    # The modem answers the Setup and "AT" in the Manual terminal through the data alone.
    run $accepter rfc2217://$address --keys "$setup_keys x
      until:\"PRESS ANY KEY TO CONTINUE\" x Left Enter
      until:\"Interactive Mode\" \"AT\" Enter until:\"OK\" screen"
    expect_text "$work/$accepter" "Modem Microprocessor ON-LINE" "=== status 0" \
      "$address is $what: line settings and modem lines cannot be reached"
    [ "$(grep -c "$address is $what" "$work/$accepter")" = 1 ] ||
      { echo "$what: the notice is not on the start-up screen alone"; failed=1; }
    awk '/Interactive Mode/ { n++ } n' "$work/$accepter" | grep -q '^OK' ||
      { echo "$what: no OK in the Manual terminal"; failed=1; }
    show_on_failure $accepter
    stop_ser2net
  done
  ;;

*)
  echo "unknown case $case"
  exit 2
  ;;
esac
exit $failed
