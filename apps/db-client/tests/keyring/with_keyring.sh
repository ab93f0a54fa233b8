#!/usr/bin/env bash
# Runs a command inside a D-Bus session of its own in which gnome-keyring-daemon serves the
# Secret Service, with an empty, unlocked login keyring in a throwaway folder: the system
# keyring a desktop session gives, without touching the user's own.
#
#   with_keyring.sh COMMAND [ARGS...]
#
# Exits 77 (ctest's skip code) with the reason when a tool it needs is not installed.
set -euo pipefail

if [[ ${1:-} != --inside-session ]]; then
  for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIPPED: $tool is not installed (scripts/setup installs dbus and gnome-keyring)"
      exit 77
    fi
  done
  exec dbus-run-session -- "$0" --inside-session "$@"
fi
shift

home=$(mktemp -d /tmp/dbc-keyring.XXXXXX)
keyring_pid=
cleanup() {
  [[ -n $keyring_pid ]] && kill "$keyring_pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
# The keyring files live under XDG_DATA_HOME; its control socket under XDG_RUNTIME_DIR.
export XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# A password on stdin creates the login keyring, unlocked, as the default collection.
printf 'throwaway' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring_pid=$!
for _ in $(seq 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q 'boolean true'; then
    "$@"
    exit $?
  fi
  kill -0 "$keyring_pid" 2>/dev/null || break
  sleep 0.1
done
echo "gnome-keyring-daemon did not start serving the Secret Service" >&2
exit 1
