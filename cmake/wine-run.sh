#!/usr/bin/env bash
# Runs a program under Wine: wine-run.sh WINE PROGRAM ARGS...
#
# Wine 8.0 now and then dies with SIGSEGV while a process exits, after the
# program has finished (a race in Wine's exit path, started by GoogleTest's
# watcher thread; about 1 run in 500). Only that case is run again, at most
# twice: exit status 139 with the program's final line printed, which is
# GoogleTest's "[  PASSED  ] N tests." or, for other programs, a line
# matching $ECGDSP_WINE_FINAL_LINE. Every other failure is returned at once.
set -u
final=${ECGDSP_WINE_FINAL_LINE:-'^\[  PASSED  \] [0-9]+ tests?\.$'}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
for attempt in 1 2 3; do
  "$@" | tee "$out"
  status=${PIPESTATUS[0]}
  [ "$status" = 139 ] || exit "$status"
  # The last line that is not blank, without a carriage return.
  last=$(tr -d '\r' < "$out" | grep -v '^[[:space:]]*$' | tail -n 1)
  if ! printf '%s\n' "$last" | grep -Eq "$final"; then
    echo "wine-run: exit status 139 before the program's final line: a real crash" >&2
    exit "$status"
  fi
  echo "wine-run: Wine died at exit (status 139) after the program passed (run $attempt)" >&2
done
exit "$status"
