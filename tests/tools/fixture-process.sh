# shellcheck shell=bash
# Ending the servers the fixtures start (sourced by them). Shell builtins only where a loop
# runs over many processes: on a loaded machine every fork of a small tool costs tens of
# milliseconds.

# True while process $1 runs. A zombie has ended: it has closed its sockets and shared memory
# and only waits to be reaped, which for a server started with setsid is the init process's
# job and may take a second or more.
running() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# Ends process $1: SIGTERM, then SIGKILL when it still runs 5 s later. Our servers end within
# a few tens of milliseconds of SIGTERM. Whether it ended on our SIGTERM can't be told: a
# signal sent by someone else just before may still be on its way.
end_process() {
  local pid=$1
  running "$pid" || return 0
  kill "$pid" 2>/dev/null
  for _ in {1..250}; do running "$pid" || return 0; sleep 0.02; done
  kill -9 "$pid" 2>/dev/null
  for _ in {1..250}; do running "$pid" || return 0; sleep 0.02; done
}

# Waits up to 5 s until process $1 is gone, zombie included.
wait_reaped() {
  for _ in {1..250}; do [ -e "/proc/$1" ] || return 0; sleep 0.02; done
}

# Prints the end of log $3 of server $1 when the process of pid file $2 ended before its stop:
# what the tests saw of a crash stays in their output once the log is gone.
show_log_if_ended() {
  local pid
  [ -f "$2" ] || return 0
  read -r pid <"$2"
  running "$pid" && return 0
  echo "$1 had ended before its stop; the end of its log:"
  tail -n 30 "$3" 2>/dev/null
}
