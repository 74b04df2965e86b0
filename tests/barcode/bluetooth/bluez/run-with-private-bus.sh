#!/usr/bin/env bash
# Runs a test program with a private message bus standing in for the system bus; the program
# starts its own mock services on it. The bus goes when the program ends.
set -euo pipefail
dir="$(mktemp -d)"
daemon=""
cleanup() {
  if [ -n "$daemon" ]; then kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT
dbus-daemon --session --nofork --nopidfile --address="unix:path=$dir/bus" --print-address=3 3>"$dir/address" \
  2>"$dir/daemon.log" &
daemon=$!
for _ in $(seq 1 100); do
  [ -s "$dir/address" ] && break
  sleep 0.05
done
if [ ! -s "$dir/address" ]; then
  echo "the private message bus did not start" >&2
  cat "$dir/daemon.log" >&2
  exit 1
fi
address="$(head -n1 "$dir/address")"
export DBUS_SYSTEM_BUS_ADDRESS="$address" DBUS_SESSION_BUS_ADDRESS="$address"
"$@"
