#!/usr/bin/env bash
# Runs one libFuzzer target for BW_FUZZ_SECONDS (30 when unset), from its seeds in the source
# tree and the corpus that earlier runs in this build directory grew.
#   run_fuzzer.sh BUILD/NAME_fuzzer SOURCE/tests/fuzz BUILD/fuzz-runs
# Seeds: tests/fuzz/corpus/NAME/, dictionary: tests/fuzz/NAME.dict (when there is one). What
# the run finds (crash-*, leak-*, timeout-*, oom-*) is kept in BUILD/fuzz-runs/NAME/, with the
# command that replays it.
set -u
fuzzer=${1:?fuzzer}
fuzz_dir=${2:?tests/fuzz in the source tree}
runs_dir=${3:?where the runs keep their corpus and findings}
seconds=${BW_FUZZ_SECONDS:-30}

name=$(basename "$fuzzer")
name=${name%_fuzzer}
out="$runs_dir/$name"
mkdir -p "$out/corpus"
log="$out/run.log"

args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
  -artifact_prefix="$out/")
[ -f "$fuzz_dir/$name.dict" ] && args+=(-dict="$fuzz_dir/$name.dict")

# Findings of an earlier run would be taken for this one's.
rm -f "$out"/crash-* "$out"/leak-* "$out"/timeout-* "$out"/oom-* "$out"/slow-unit-*

echo "fuzzing $name for $seconds s (log: $log)"
"$fuzzer" "${args[@]}" "$out/corpus" "$fuzz_dir/corpus/$name" >"$log" 2>&1
status=$?

grep -E '^(Done |stat::(number_of_executed_units|new_units_added|peak_rss_mb))' "$log" |
  sed "s/^/$name: /"
echo "$name: corpus of $(find "$out/corpus" -type f | wc -l) inputs"
if [ "$status" -ne 0 ]; then
  echo "FAILED: $name exited with $status"
  grep -n -m 1 -A 40 -E 'ERROR: |runtime error|==[0-9]+==' "$log" | head -n 60
  for finding in "$out"/crash-* "$out"/leak-* "$out"/timeout-* "$out"/oom-*; do
    [ -e "$finding" ] && echo "replay: $fuzzer $finding"
  done
  exit 1
fi
