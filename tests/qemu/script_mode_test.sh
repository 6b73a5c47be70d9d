#!/usr/bin/env bash
# Script mode on the simulated PC gives the same output and exit status inside a small Linux
# guest as on the host: the program takes nothing from the host but its shared libraries (no
# terminfo, no TERM, no locale). One boot runs every case in turn.
#   script_mode_test.sh BINARY
set -u
bin=${1:?binary}
here=$(cd "$(dirname "$0")" && pwd)
e2e=$here/../e2e

# End-to-end scripts: the start-up screens, a modem Setup, the Manual terminal, a run that
# ends by itself with exit code 18.
scripts=(detection_default startup setup_modem_com1 manual_ati0 setup_bare_exit)

labels=() host_args=() guest_commands=() files=()
add_case() {  # LABEL ARGUMENTS (as one shell word list, quoted for sh)
  labels+=("$1")
  host_args+=("$2")
  guest_commands+=("env -u TERM -u LANG -u LC_ALL baudwrangler $2")
}
add_case "keys screen" "--machine default --keys 'screen'"
for name in "${scripts[@]}"; do
  args=$(cat "$e2e/$name.args" 2>/dev/null || true)
  add_case "$name" "$args --script /files/$name.keys"
  files+=(--file "$e2e/$name.keys")
done

out=$(mktemp -d "${TMPDIR:-/tmp}/bw-qemu-script.XXXXXX")
trap 'rm -rf "$out"' EXIT
"$here/guest.sh" --bin "$bin" --out "$out/guest" "${files[@]}" -- "${guest_commands[@]}"
status=$?
[ $status = 77 ] && exit 77
[ $status = 0 ] || { echo "the guest did not run every case"; exit 1; }

failed=0
for i in "${!labels[@]}"; do
  n=$((i + 1))
  host_args_now=${host_args[$i]//\/files\//$e2e/}
  eval "\"\$bin\" $host_args_now" > "$out/host.out" 2> "$out/host.err"
  host_status=$?
  guest_status=$(cat "$out/guest/$n.status")
  [ -s "$out/host.out" ] || { echo "${labels[$i]}: no output on the host"; failed=1; }
  if ! diff -u --label "host: ${labels[$i]}" --label "guest: ${labels[$i]}" \
      "$out/host.out" "$out/guest/$n.out"; then
    failed=1
  fi
  if ! diff -u --label "host stderr: ${labels[$i]}" --label "guest stderr: ${labels[$i]}" \
      "$out/host.err" "$out/guest/$n.err"; then
    failed=1
  fi
  if [ "$host_status" != "$guest_status" ]; then
    echo "${labels[$i]}: exit status $host_status on the host, $guest_status in the guest"
    failed=1
  fi
done
[ $failed = 0 ] && echo "script mode in the guest matches the host in ${#labels[@]} cases"
exit $failed
