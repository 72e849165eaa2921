#!/usr/bin/env bash
# Builds everything and starts the client (development build) with what it needs around it:
# a D-Bus session with an unlocked keyring, and Xvfb when there is no display.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display; starting Xvfb on :77 (point a VNC server or screenshot tool at DISPLAY=:77 to see the window)"
  Xvfb :77 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 & pids+=($!)
  export DISPLAY=:77
  sleep 1
  openbox >/dev/null 2>&1 & pids+=($!)
fi
if [ -x "$here/standin/run.sh" ]; then
  "$here/standin/run.sh" & pids+=($!)
fi
inner='
  if command -v gnome-keyring-daemon >/dev/null; then
    echo -n "velmor-dev" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  fi
  exec "$0" "$@"'
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  dbus-run-session -- bash -c "$inner" "$here/build/src/velmor" "$@"
else
  "$here/build/src/velmor" "$@"
fi
