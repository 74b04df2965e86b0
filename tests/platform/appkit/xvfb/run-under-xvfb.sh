#!/usr/bin/env bash
# Runs a test program against its own X server: Xvfb on a free display (chosen by the server and
# reported through -displayfd), the xcb platform, a fresh home. The server is stopped by its pid.
# When no display comes up the test fails; it is never skipped.
set -u
program="$1"
shift

if ! command -v Xvfb >/dev/null 2>&1; then
  echo "Xvfb is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The server writes its display number to the descriptor once it accepts connections.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-

display=""
for _ in $(seq 1 200); do
  display="$(tr -dc '0-9' <"$work/display")"
  [ -n "$display" ] && break
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    break
  fi
  sleep 0.05
done
if [ -z "$display" ]; then
  echo "Xvfb did not start a display:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi

mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
env -u WAYLAND_DISPLAY DISPLAY=":$display" QT_QPA_PLATFORM=xcb HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
  XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_STATE_HOME="$work/home/.local/state" \
  "$program" "$@"
status=$?
exit $status
