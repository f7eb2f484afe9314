#!/usr/bin/env bash
# Starts the real desktop program under a virtual X display, as a user would, and captures the
# screen: once in main mode on a fixture image (the image must be selected in the drive tree),
# once with the default settings (a first start opens wizard mode), once with "/cs" (the
# new-signature wizard). Screenshots go to OUTDIR.
#   scripts/real_start.sh BUILD_DIR FIXTURE_IMAGE OUTDIR
set -euo pipefail
build=$1 image=$2 out=$3
mkdir -p "$out"
program=$build/src/ui/vellumark
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

# One start: runs the program with ARGS in a fresh settings folder, waits for its window (titled
# $WINDOW, "Vellumark" unless set, and with the window role $ROLE when that is set), captures the
# screen into NAME.png, and ends the program.
start() {
  local name=$1 window=${WINDOW:-Vellumark} role=${ROLE:-}
  shift
  local config=$home/$name
  mkdir -p "$config"
  VELLUMARK_CONFIG_DIR=$config XDG_DATA_HOME=$config/data TMPDIR=$config WINDOW=$window ROLE=$role \
    xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
      "$0" "$@" & pid=$!
      # The window titled $WINDOW (with the role $ROLE when set); the splash screen may come first.
      found() {
        local w
        for w in $(xdotool search --name "^$WINDOW\$" 2>/dev/null); do
          if [ -z "$ROLE" ] || xprop -id "$w" WM_WINDOW_ROLE 2>/dev/null | grep -q "\"$ROLE\""; then return 0; fi
        done
        return 1
      }
      for i in $(seq 1 100); do
        if found; then break; fi
        if ! kill -0 $pid 2>/dev/null; then echo "vellumark ended before showing a window"; exit 1; fi
        sleep 0.2
      done
      found || { echo "no window titled $WINDOW${ROLE:+ with the role $ROLE}"; kill $pid; exit 1; }
      sleep 2
      import -window root "'"$out/$name.png"'"
      kill $pid; wait $pid 2>/dev/null || true' "$program" "$@"
  [ -s "$out/$name.png" ] || { echo "real start $name: no screenshot"; return 1; }
  echo "real start $name: window shown, $out/$name.png"
}

ROLE=main-window start real-main --mode main "$image"
ROLE=wizard-mode start real-default
WINDOW="New Signature Wizard" start real-sigwizard /cs
