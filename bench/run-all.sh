#!/usr/bin/env bash
# Runs every benchmark program of a build folder, one after the other:
#   bench/run-all.sh [BUILD_DIR]
# bench_panels draws through an X server. Without DISPLAY a private Xvfb is started as the
# tests' fixture starts theirs (tests/tools/xvfb-fixture), and stopped when the programs are
# done or interrupted. Exits 1 when a program failed.
set -u
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd) || exit 2
xvfb=$src/tests/tools/xvfb-fixture
fixtures=$build/fixtures
display=

stop_xvfb() {
  [ -n "$display" ] && "$xvfb" stop "$display" 1280x1024x24 "$fixtures"
  display=
}
trap stop_xvfb EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

status=0
if [ -z "${DISPLAY:-}" ]; then
  # A display below :10, where X clients use shared memory with the server (as in player.sh).
  for n in 9 8 7 6 5 4 3 2 1; do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=:$n; break; fi
  done
  if [ -z "$display" ]; then
    echo "no free display below :10 for bench_panels" >&2
    status=1
  elif "$xvfb" start "$display" 1280x1024x24 "$fixtures" >&2; then
    export DISPLAY=$display
  else
    "$xvfb" stop "$display" 1280x1024x24 "$fixtures"
    display=
    status=1
  fi
fi

for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  "$b" || status=1
done
exit $status
