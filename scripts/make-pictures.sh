#!/usr/bin/env bash
# Draws the README's pictures of the program's screens in script mode, one run each: the first
# screen the run prints (where its keys say "screen", or else the one it ends on) is the picture. The runs are on the virtual clock, so the pictures are the
# same on every machine.
#   make-pictures.sh BINARY DIR           writes DIR/NAME.svg
#   make-pictures.sh BINARY DIR --check   compares them with DIR/NAME.svg instead
set -euo pipefail
bin=${1:?binary}
dir=${2:?directory}
check=${3:-}

# NAME | machine | keys
pictures=(
  "main-screen|default|x Enter Down Down Enter Enter x y Left Left Left Down"
  "setup|default|x Enter Down Down Enter Enter"
  "registers|default|x Enter Down Down Enter Enter x"
  "carrier-test|default|x Enter Down Down Enter Enter x y Left Left Left Enter Enter Space 1 Enter Space wait:68300 screen"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stale=0
for picture in "${pictures[@]}"; do
  IFS='|' read -r name machine keys <<<"$picture"
  rm -rf "$work/$name"
  "$bin" --machine "$machine" --keys "$keys" --svg "$work/$name" >/dev/null
  [ -f "$work/$name/screen-001.svg" ] || { echo "$name: no screen was drawn" >&2; exit 1; }
  if [ "$check" = --check ]; then
    if ! cmp -s "$work/$name/screen-001.svg" "$dir/$name.svg"; then
      echo "$dir/$name.svg is not the screen the program draws now; run 'make pictures'" >&2
      stale=1
    fi
  else
    mkdir -p "$dir"
    cp "$work/$name/screen-001.svg" "$dir/$name.svg"
    echo "$dir/$name.svg"
  fi
done
exit $stale
