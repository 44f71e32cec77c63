#!/usr/bin/env bash
# Keeps Wine away from the machine's serial and parallel ports, so that a device name (AUX,
# COM1, LPT1, ...) can only ever be refused under test:
#   tests/wine_ports.sh serve WINESERVER   the wineserver (which opens every file for its
#       clients) started persistent, in a private mount namespace with each serial and parallel
#       device bound to /dev/null where unshare -m works
#   tests/wine_ports.sh guard              in $WINEPREFIX/dosdevices, com1-com9 and lpt1-lpt9
#       made empty directories: Wine's mount manager links them to /dev/ttyS* again whenever its
#       server starts, and can make no link where a directory is
#   tests/wine_ports.sh check [WHAT]       fails when an entry of dosdevices links to a device
set -euo pipefail
ports() { compgen -G '/dev/ttyS*' || true; compgen -G '/dev/ttyUSB*' || true; compgen -G '/dev/ttyACM*' || true
  compgen -G '/dev/lp[0-9]*' || true; compgen -G '/dev/parport*' || true; }

case $1 in
serve)
  devices=$(ports | tr '\n' ' ')
  # shellcheck disable=SC2016  # expanded in the namespace
  if unshare -m bash -c 'mount --make-rprivate / && for d in $('"$(declare -f ports)"'; ports); do
      mount --bind /dev/null "$d" || exit 1; done && exec "$1" -p' serve "$2" 2>/dev/null; then
    # Seen from the server itself (its root in /proc is its mount namespace's).
    seen=""
    first=$(ports | head -n 1)
    for p in $(pgrep -x 'wineserver|wineserver64' || true); do
      tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" || continue
      [ -n "$first" ] && seen="; the server (pid $p) sees $first as device $(stat -L -c '%t:%T' "/proc/$p/root$first"), /dev/null is $(stat -c '%t:%T' /dev/null)"
    done
    echo "wineserver in a private mount namespace, where ${devices:-no serial or parallel device }is bound to /dev/null$seen"
  else
    "$2" -p
    echo "wineserver in the machine's mount namespace (no private one here): the guard of dosdevices alone"
  fi
  ;;
guard)
  dev=$WINEPREFIX/dosdevices
  for p in com lpt; do
    for k in 1 2 3 4 5 6 7 8 9; do
      rm -f "$dev/$p$k"
      mkdir -p "$dev/$p$k"
    done
  done
  echo "dosdevices: com1-com9 and lpt1-lpt9 are empty directories"
  ;;
check)
  links=$(find "$WINEPREFIX/dosdevices" -maxdepth 1 -type l -lname '/dev/*' -printf '%f -> %l ' 2>/dev/null || true)
  if [ -n "$links" ]; then
    echo "ci: FAILED: ${2:-a run}: dosdevices links to a device: $links"
    exit 1
  fi
  ;;
*)
  echo "usage: $0 serve WINESERVER | guard | check [WHAT]" >&2
  exit 2
  ;;
esac
