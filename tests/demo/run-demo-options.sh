#!/usr/bin/env bash
# run-demo's own options: --help and a wrong option answer with their exit status and text
# before anything is installed or built (package and build commands are stand-ins here that
# note being called).
#   run-demo-options.sh PATH-OF-RUN-DEMO
set -uo pipefail
run_demo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for tool in dpkg-query apt-get sudo cmake ninja; do
  printf '#!/bin/sh\necho %s >>"%s/called"\nexit 1\n' "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
failures=0

# check NAME STATUS STDOUT-PATTERN STDERR-PATTERN -- ARGUMENTS...: the patterns are grep -E
# patterns; "" means the stream must be empty.
check() {
  local name=$1 want=$2 out_pattern=$3 err_pattern=$4
  shift 5
  local status=0
  PATH="$work/bin:$PATH" "$run_demo" "$@" >"$work/out" 2>"$work/err" || status=$?
  local problem=
  [[ $status -eq $want ]] || problem+=" status $status, not $want;"
  if [[ -z "$out_pattern" ]]; then [[ ! -s "$work/out" ]] || problem+=" unexpected output;"
  else grep -qE -- "$out_pattern" "$work/out" || problem+=" output lacks /$out_pattern/;"; fi
  if [[ -z "$err_pattern" ]]; then [[ ! -s "$work/err" ]] || problem+=" unexpected error text;"
  else grep -qE -- "$err_pattern" "$work/err" || problem+=" error text lacks /$err_pattern/;"; fi
  if [[ -s "$work/called" ]]; then problem+=" called $(tr '\n' ' ' <"$work/called");"; rm -f "$work/called"; fi
  if [[ -n "$problem" ]]; then
    echo "FAIL $name:$problem"
    sed 's/^/  out: /' "$work/out"
    sed 's/^/  err: /' "$work/err"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

check "--help" 0 '^Usage: scripts/run-demo .*--time-limit SECONDS' "" -- --help
check "-h names every option" 0 '^  --server' "" -- -h
check "--help after --server" 0 'unattended' "" -- --server --help
check "--time-limit without a number" 2 "" '^run-demo: --time-limit needs a number of seconds' -- --time-limit
check "--time-limit with a word" 2 "" "^run-demo: --time-limit needs a number of seconds, not 'soon'" -- --time-limit soon
check "--time-limit 0" 2 "" '^run-demo: --time-limit needs a number' -- --time-limit 0
check "an unknown option" 2 "" '^run-demo: unknown option --fast \(scripts/run-demo --help' -- --fast

exit $((failures > 0))
