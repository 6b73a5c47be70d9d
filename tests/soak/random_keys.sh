#!/usr/bin/env bash
# A random-key soak: the program, built with AddressSanitizer and UndefinedBehaviorSanitizer,
# is run in script mode on each preset machine in turn with scripts of random keys, until the
# runs have taken the number of keys asked for. Every run's seed and machine are printed, so
# that a failure replays with --replay.
#
#   random_keys.sh BINARY [--keys N] [--seed S] [--machine NAME] [--per-run K]
#   random_keys.sh BINARY --replay SEED MACHINE [--per-run K]
#
# --keys N       the keys the runs take in all (100000)
# --seed S       the first run's seed (default: from the clock); run R has seed S + R
# --machine NAME every run on this machine instead of the presets in turn
# --per-run K    the keys in one run's script (1000)
# --replay       one run, its script and output kept and their paths printed
#
# A run fails when the program ends otherwise than by End Program, the abort question or the
# Setup item's exit 18, when the script is refused, when the sanitizers say anything, or when
# it has not ended after a minute of real time (a run takes well under a second: it hangs). A run
# that ends early (End Program, Ctrl-C then Y) is allowed: the next run starts afresh. Keys are
# counted as taken through markers: a `screen` every ten keys prints a screen once the
# keys before it are taken, so a run that ends early counts only up to its last marker.
set -u

bin=${1:?usage: random_keys.sh BINARY [--keys N] [--seed S] [--machine NAME] [--per-run K]}
shift
total=100000
seed=$(( $(date +%s%N) % 4294967296 ))
machine=""
per_run=1000
replay=""
while [ $# -gt 0 ]; do
  case $1 in
    --keys) total=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --machine) machine=$2; shift 2 ;;
    --per-run) per_run=$2; shift 2 ;;
    --replay) replay=yes; seed=$2; machine=$3; shift 3 ;;
    *) echo "random_keys.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
marker_every=10

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

dir=$(mktemp -d)
[ -n "$replay" ] || trap 'rm -rf "$dir"' EXIT

# --- the generator: xorshift32, the same sequence on every machine and shell version ---
state=1
next() {
  state=$(( (state ^ (state << 13)) & 0xFFFFFFFF ))
  state=$(( state ^ (state >> 17) ))
  state=$(( (state ^ (state << 5)) & 0xFFFFFFFF ))
}
# below N: leaves a number from 0 to N-1 in $pick
below() {
  next
  pick=$(( state % $1 ))
}

# Alt-X among them: the terminal, where typing goes to the modem, is left only with it.
navigation=(Enter Enter Enter Esc Esc Up Down Left Right Up Down Left Right PgUp PgDn Home End
  Ins Del Tab Backspace Space Alt-X)
letters=(a b c d e f g h i j k l m n o p q r s t u v w x y z)
characters=(0 1 2 3 4 5 6 7 8 9 y n Y N A T S '?' '=' '&' '+' '#' ',' '.' '/' '-' '*' '!')
commands=('"AT"' '"ATZ"' '"ATE1"' '"ATE0"' '"ATI0"' '"ATI1"' '"ATS7?"' '"ATS2=43"' '"AT&T1"'
  '"AT&T0"' '"ATH0"' '"ATO"' '"ATDT5551234"' '"ATS16=1"' '"ATX4"' '"ATV0"' '"ATQ1"' '"AT&F"'
  '"+++"' '"A/"')

# One key (or a wait) as a script token, in $token.
random_token() {
  below 100
  if [ "$pick" -lt 45 ]; then
    below ${#navigation[@]}; token=${navigation[$pick]}
  elif [ "$pick" -lt 60 ]; then
    below ${#characters[@]}; token=${characters[$pick]}
  elif [ "$pick" -lt 68 ]; then
    below ${#letters[@]}; token=${letters[$pick]}
  elif [ "$pick" -lt 76 ]; then
    below ${#letters[@]}; token="Alt-${letters[$pick]^^}"
  elif [ "$pick" -lt 82 ]; then
    below 10; token="F$((pick + 1))"
  elif [ "$pick" -lt 86 ]; then
    below ${#letters[@]}; token="Ctrl-${letters[$pick]^^}"
  elif [ "$pick" -lt 92 ]; then
    below ${#commands[@]}; token="${commands[$pick]} Enter"
  else
    below 4
    case $pick in
      0) below 50; token="wait:$pick" ;;
      1) below 2000; token="wait:$pick" ;;
      2) below 20000; token="wait:$pick" ;;
      *) below 60000; token="wait:$pick" ;;
    esac
  fi
}

# Writes run seed $1's script to file $2.
write_script() {
  # Neighbouring seeds start far apart: the seed is scrambled, and the first numbers dropped.
  state=$(( ($1 * 2654435761 + 2246822519) & 0xFFFFFFFF ))
  [ "$state" -ne 0 ] || state=1
  local i
  for ((i = 0; i < 8; i++)); do next; done
  {
    for ((i = 1; i <= per_run; i++)); do
      random_token
      printf '%s\n' "$token"
      [ $((i % marker_every)) -ne 0 ] || printf 'screen\n'
    done
  } >"$2"
}

# Runs seed $1 on machine $2; sets $taken and $outcome; false when the run failed.
run_one() {
  local run_seed=$1 name=$2
  local script="$dir/$run_seed.keys" out="$dir/$run_seed.out" err="$dir/$run_seed.err"
  write_script "$run_seed" "$script"
  timeout -s KILL 60 "$bin" --machine "$name" --script "$script" >"$out" 2>"$err"
  local status=$?
  outcome=$(tail -n 1 "$out")
  [ "$status" -ne 137 ] || outcome="hung: killed after 60 s"
  local screens
  screens=$(grep -c '^=== screen$' "$out")
  taken=$(( screens > 0 ? (screens - 1) * marker_every : 0 ))
  case "$outcome" in
    "=== end: script exhausted") taken=$per_run ;;
    "=== end: exit 0" | "=== end: exit 18") ;;
    *) return 1 ;;
  esac
  [ "$status" -eq 0 ] || [ "$status" -eq 18 ] || return 1
  [ ! -s "$err" ]
}

report_failure() {
  local run_seed=$1 name=$2
  echo "FAILED: seed $run_seed on $name: ${outcome:-no output}"
  sed 's/^/    /' "$dir/$run_seed.err" | head -n 60
  local kept
  kept=$(mktemp -d /tmp/baudwrangler-soak.XXXXXX)
  cp "$dir/$run_seed.keys" "$dir/$run_seed.out" "$dir/$run_seed.err" "$kept/"
  echo "    script and output kept in $kept"
  echo "    replay: $0 $bin --replay $run_seed $name --per-run $per_run"
}

if [ -n "$replay" ]; then
  if run_one "$seed" "$machine"; then result=passed; else result=FAILED; fi
  echo "seed $seed on $machine: $result, $taken keys taken, ${outcome:-no output}"
  echo "script: $dir/$seed.keys  output: $dir/$seed.out  errors: $dir/$seed.err"
  [ "$result" = passed ]
  exit
fi

if [ -n "$machine" ]; then
  machines=("$machine")
else
  mapfile -t machines < <("$bin" --list-machines | cut -d' ' -f1)
fi
[ ${#machines[@]} -gt 0 ] || { echo "random_keys.sh: no machines from $bin" >&2; exit 2; }

echo "soak: $total keys, $per_run a run, first seed $seed, machines: ${machines[*]}"
sum=0
runs=0
failures=0
start=$SECONDS
max_failures=5  # a program that fails at once would otherwise take no keys and never end
while [ "$sum" -lt "$total" ] && [ "$failures" -lt "$max_failures" ]; do
  run_seed=$(( (seed + runs) % 4294967296 ))
  name=${machines[$(( runs % ${#machines[@]} ))]}
  runs=$((runs + 1))
  if run_one "$run_seed" "$name"; then
    echo "run $runs: seed $run_seed on $name: $taken keys, ${outcome#=== end: }"
  else
    report_failure "$run_seed" "$name"
    failures=$((failures + 1))
  fi
  sum=$((sum + taken))
  rm -f "$dir/$run_seed".*
done
[ "$failures" -lt "$max_failures" ] || echo "soak: stopped after $failures failed runs"
echo "soak: $sum keys in $runs runs, $((SECONDS - start)) s, $failures failed"
[ "$failures" -eq 0 ]
