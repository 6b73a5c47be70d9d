#!/usr/bin/env bash
# Baudwrangler on a host port: the pty of a virtual modem, in script mode on the real clock.
# A pty carries no status lines, so the modem Setup ends with the warning of a cable without
# them; the carrier test runs through the modem's analog loopback; the Manual terminal reads
# the S-registers.
#   virtual_modem_setup_test.sh BINARY
set -u
bin=${1:?binary}
. "$(dirname "$0")/virtual_modem.sh"
start_virtual_modem "$bin" modem

keys='until:"PRESS ANY KEY TO START TESTING" screen x
Enter Down Down Enter Enter
until:"Press any key to see Register Status and Diagnosis" screen x
until:"PRESS ANY KEY TO CONTINUE" x
Left Left Left Enter Enter until:"PRESS ANY KEY TO CONTINUE" x
until:"press any key to start test" Space until:"Test Value" 1 Enter Space
wait:30000 until:"Carrier Test passed" screen Space
until:"Select from the menu" Right Right Enter
until:"Interactive Mode" "AT" Enter
until:"OK" "ATS2?S3?S4?S5?S12?" Enter
until:"050" screen Alt-X'
"$bin" "$modem_link" --keys "$keys" > "$work/run.out" 2>&1
status=$?

failed=0
run=$work/run.out
# The start-up detection names the device behind COM1, and so does row 25 while Setup works.
grep -q "COMM 1   Port 3f8  $modem_link" "$run" || { echo "detection does not name the pty"; failed=1; }
for text in "A 16550AN Buffered UART has been detected" "Modem Microprocessor ON-LINE" \
  "WARNING...The Modem Device appears to be off or not connected" \
  "$(printf '%.79s' "            Setting Port 1 , Port address 3F8 to baud rate 2400  $modem_link")" \
  "Modem Carrier Test passed without any errors in Originate and Answer modes" \
  "=== end: script exhausted"; do
  grep -qF -- "$text" "$run" || { echo "missing: $text"; failed=1; }
done
terminal=$(awk '/Interactive Mode/ { last = "" } { last = last $0 "\n" } END { printf "%s", last }' \
  "$run" | sed 's/ *$//')
expected=$'AT\nOK\nATS2?S3?S4?S5?S12?\n043\n013\n010\n008\n050'
[ "$(printf '%s\n' "$terminal" | grep -E '^(AT|OK|[0-9]{3})' | head -n 8)" = "$expected" ] || {
  echo "the Manual terminal shows:"; printf '%s\n' "$terminal"; failed=1
}
[ $status = 0 ] || { echo "exit status $status"; failed=1; }
[ $failed = 0 ] || { echo "--- Baudwrangler:"; cat "$run"; echo "--- the virtual modem:"; cat "$work/modem.log"; }
exit $failed
