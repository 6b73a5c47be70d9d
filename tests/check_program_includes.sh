#!/usr/bin/env bash
# The program reaches the machine only through its doors: no program file may include
# anything of src/platform/ but console.h, hardware.h and clock.h.
set -u
src=${1:?source directory}
bad=$(grep -rnE '#include +"platform/' "$src"/{shell,tui,serial,ports,diagnostics,linetests,interactive} 2>/dev/null |
  grep -vE '"platform/(console|hardware|clock)\.h"')
if [ -n "$bad" ]; then
  echo "program files include platform internals:"
  echo "$bad"
  exit 1
fi
exit 0
