#!/usr/bin/env bash
# `make debug`: an image on the simulated board with its GDB server, and
# gdb-multiarch attached with the image's symbols, stopped at main.
#
#   debug.sh BOARDSIM IMAGE.elf PORT [SIMULATOR OPTIONS...] [-- GDB OPTIONS...]
#
# The simulator listens on 127.0.0.1:PORT (0: any free port; halted at
# reset) and writes its
# serial output to the terminal as usual; gdb connects, runs to main and
# hands over. When gdb exits the simulator goes with it (gdb's quit kills
# the run; a detach lets it run to its stop condition first). GDB OPTIONS
# (after --) are passed to gdb, e.g. -batch -ex 'info registers' for a
# script.
# Exit status: gdb's; 2 usage; 7 the simulator could not listen on PORT
# (its message on standard error says why).
set -u

[ $# -ge 3 ] || { echo "usage: debug.sh BOARDSIM IMAGE.elf PORT [SIMULATOR OPTIONS...] [-- GDB OPTIONS...]" >&2; exit 2; }
sim=$1
image=$2
port=$3
shift 3
case $port in ''|*[!0-9]*) echo "make debug: GDB_PORT must be a number, not '$port'" >&2; exit 2 ;; esac
[ -f "$image" ] || { echo "make debug: no image $image (IMAGE=path.elf)" >&2; exit 2; }
sim_args=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do sim_args+=("$1"); shift; done
[ $# -gt 0 ] && shift
gdb_args=("$@")

# The simulator's messages go to the terminal and to a file, where the
# "waiting for gdb" line says it listens.
status_file=$(mktemp)
trap 'rm -f "$status_file"' EXIT
# In a session of its own: Ctrl-C at the terminal is for gdb (which
# interrupts the core), not for the simulator.
setsid "$sim" --gdb="127.0.0.1:$port" "${sim_args[@]}" "$image" 2> >(tee "$status_file" >&2) &
sim_pid=$!
for _ in $(seq 100); do
  grep -q "waiting for gdb" "$status_file" && break
  kill -0 "$sim_pid" 2> /dev/null || break
  sleep 0.05
done
if ! grep -q "waiting for gdb" "$status_file"; then
  wait "$sim_pid"
  exit $?
fi
# Port 0: the one the simulator picked.
port=$(sed -n 's/.*waiting for gdb on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$status_file" | head -1)

gdb-multiarch -q -nx "$image" \
  -ex "target remote 127.0.0.1:$port" \
  -ex "tbreak main" -ex "continue" \
  "${gdb_args[@]}"
status=$?
# gdb killed the run (quit) or detached from it (the run goes on to its stop
# condition): the simulator ends by itself. One still waiting for its first
# client (gdb failed before connecting) is ended here.
grep -q "gdb client connected" "$status_file" || kill "$sim_pid" 2> /dev/null
wait "$sim_pid" 2> /dev/null
exit $status
