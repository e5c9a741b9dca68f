#!/usr/bin/env bash
# The player on the demo course on a real X display with a window manager (Xvfb and openbox),
# driven as a trainee would with xdotool: which window stands above which, which window a box
# belongs to, where the keyboard goes, and the titles the window manager is given. What Qt's
# offscreen platform cannot show.
#
#   DesktopTest.sh <keshplayer> <coursekit> <source folder> <picture folder>
#
# Screenshots of each step go into the picture folder (with ImageMagick's import). Exits 77
# (skipped) when Xvfb, openbox, xdotool, xprop or xwininfo is missing.
set -uo pipefail

player=$1 coursekit=$2 source=$3 pictures=$4

for tool in Xvfb openbox xdotool xprop xwininfo; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (scripts/deps installs it)"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kesh-desktop-XXXXXX")
started=()  # process ids, in the order they were started
cleanup() {
  local i pid
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    pid=${started[i]}
    kill "$pid" 2>/dev/null
    until_true "! kill -0 $pid 2>/dev/null" 3 || kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' TERM INT HUP  # the processes started end with the test, also when it is stopped

mkdir -p "$pictures"
rm -f "$pictures"/*.png
shot=0
screenshot() {
  command -v import >/dev/null 2>&1 || return 0
  shot=$((shot + 1))
  import -window root "$pictures/$(printf '%02d' $shot)-$1.png" 2>/dev/null
}

# Reports on stderr (also from inside a command substitution, whose caller then exits).
fail() {
  {
    echo "FAILED: $*"
    echo "windows, bottom to top:"
    for w in $(stacking); do echo "  $w $(title "$w")"; done
    echo "keyboard: $(xdotool getwindowfocus 2>/dev/null)"
    [[ -f "$work/player.log" ]] && sed 's/^/  player: /' "$work/player.log"
  } >&2
  screenshot failure
  exit 1
}

# Waits up to $2 seconds (default 10) for a condition given as a command; false on time-out.
until_true() {
  local seconds=${2:-10} i
  for ((i = 0; i < seconds * 10; i++)); do
    eval "$1" && return 0
    sleep 0.1
  done
  return 1
}

# The managed windows, bottom to top, as decimal ids.
stacking() {
  xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null | sed -n 's/.*# //p' | tr ',' '\n' |
    while read -r w; do [[ -n "$w" ]] && printf '%d\n' "$w"; done
}
title() { xprop -id "$1" _NET_WM_NAME 2>/dev/null | sed -n 's/^[^=]*= "\(.*\)"$/\1/p'; }
# The first managed window whose title matches the extended regular expression.
window_titled() {
  local w
  for w in $(stacking); do
    if title "$w" | grep -Eq "$1"; then echo "$w"; return 0; fi
  done
  return 1
}
wait_window() {
  local w
  until_true "w=\$(window_titled '$1')" "${2:-10}" || fail "no window titled /$1/ appeared"
  echo "$w"
}
wait_gone() { until_true "! window_titled '$1' >/dev/null" "${2:-10}" || fail "the window titled /$1/ stayed"; }
transient_for() {
  local w
  w=$(xprop -id "$1" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*# //p')
  [[ -n "$w" ]] && printf '%d\n' "$w"
}
focused() { xdotool getwindowfocus 2>/dev/null; }

# True when window $1 stands above window $2.
above() {
  local w seen=0
  for w in $(stacking); do
    [[ $w == "$2" ]] && seen=1
    [[ $w == "$1" ]] && return $((1 - seen))
  done
  return 1
}

expect_above() {
  above "$1" "$2" || fail "'$(title "$1")' stands under '$(title "$2")'"
}
expect_transient() {
  [[ "$(transient_for "$1")" == "$2" ]] || fail "'$(title "$1")' is not transient for '$(title "$2")'"
}
expect_focus() {
  # The window manager moves the focus a moment after a window maps.
  until_true "[[ \$(focused) == $1 ]]" 3 || fail "the keyboard is with $(focused), not with '$(title "$1")'"
}
expect_title() {
  [[ "$(title "$1")" == "$2" ]] || fail "window title '$(title "$1")', expected '$2'"
}
# The window manager is not asked for a maximise button (and, with $2 "none", for no button).
expect_no_maximise() {
  local hints flags functions decorations
  hints=$(xprop -id "$1" _MOTIF_WM_HINTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ' ')
  IFS=, read -r flags functions decorations _ <<<"$hints"
  [[ -n "$flags" ]] || fail "'$(title "$1")' gives the window manager no hints on its buttons"
  if ((flags & 1)); then
    ((functions & 0x11)) && fail "'$(title "$1")' allows maximising"
    [[ "${2:-}" == none ]] && ((functions & 0x28)) && fail "'$(title "$1")' asks for border buttons"
  fi
  if ((flags & 2)); then
    ((decorations & 0x41)) && fail "'$(title "$1")' asks for a maximise button"
    [[ "${2:-}" == none ]] && ((decorations & 0x20)) && fail "'$(title "$1")' asks for a minimise button"
  fi
  return 0
}

# Clicks at a place of a window, in its own coordinates.
click() { xdotool mousemove --window "$1" "$2" "$3" click "${4:-1}"; }
keys() { xdotool key --clearmodifiers "$@"; }

# ---- The display, the window manager and the course ----

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
started+=($!)
until_true "[[ -s '$work/display' ]]" 10 || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
export DISPLAY=:$(head -n 1 "$work/display")
openbox --sm-disable >"$work/openbox.log" 2>&1 &
started+=($!)
until_true "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q '#'" 10 || fail "openbox did not start"

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

course="$work/course"
(cd "$source" && "$coursekit" demo "$course") >"$work/coursekit.log" 2>&1 || { cat "$work/coursekit.log"; fail "the demo course was not made"; }
cp "$player" "$course/keshplayer"
# Without the splash window, which would only slow the run down.
sed -i 's/^Flag=\(.*\)$/Flag=\1 -w/' "$course/keshplayer.INI"
(cd "$course" && exec ./keshplayer) >"$work/player.log" 2>&1 &
started+=($!)

# ---- The sign-in list, and a box opened from the main window while it is up ----

list=$(wait_window '^Who is training\?' 20) || exit 1
main=$(wait_window '^Kesh demo trainer') || exit 1
screenshot sign-in-list
expect_title "$main" "Kesh demo trainer [Demo 1.0 - Demo course]"
expect_title "$list" "Who is training?"
expect_no_maximise "$main"
expect_no_maximise "$list" none

xdotool windowactivate --sync "$main" 2>/dev/null
expect_focus "$main"
keys alt+h
sleep 0.5
keys a
about=$(wait_window '^About ') || exit 1
screenshot about-over-sign-in-list
expect_title "$about" "About Kesh demo course"
expect_above "$about" "$list"
expect_transient "$about" "$main"
expect_focus "$about"
keys Escape
wait_gone '^About '

# ---- Signing in: the boxes of the sign-in list stand above it ----

xdotool windowactivate --sync "$list" 2>/dev/null
# The user's row, about a hundred pixels down the list (a little more or less with other fonts).
for y in 99 91 107 83 115; do
  click "$list" 254 $y
  until_true "window_titled '^Demo group$' >/dev/null" 3 && break
done
confirm=$(wait_window '^Demo group$') || exit 1
screenshot confirm-over-sign-in-list
expect_above "$confirm" "$list"
expect_transient "$confirm" "$list"
expect_focus "$confirm"
expect_no_maximise "$confirm" none
keys Return
welcome=$(wait_window '^Welcome$') || exit 1
expect_transient "$welcome" "$main"
keys Return
wait_gone '^Welcome$'
expect_focus "$main"

# ---- Questions 1 and 2 with the keyboard, question 3 on the stage ----

answer_with_keys() {
  # The answer keys count once the question's script has ended; until then they do nothing,
  # and once the question is answered they do nothing more (a slow build takes its time).
  local i
  for ((i = 0; i < 24; i++)); do keys 1; sleep 0.5; done
  keys alt+n
}
answer_with_keys
answer_with_keys
# The valve's menu, once the stage shows the valve: its Open item answers rightly.
opened=0
for ((try = 0; try < 6 && !opened; try++)); do
  sleep 2
  click "$main" 315 360 3  # the valve
  sleep 1
  ((try == 0)) && screenshot valve-menu
  xdotool mousemove_relative 40 32 click 1  # Open
  if until_true "window_titled '^Right$' >/dev/null" 4; then opened=1; else keys Escape; fi
done
((opened)) || fail "the valve's menu did not answer question 3"
keys Return
wait_gone '^Right$'

# ---- The clip: the video window leaves the keyboard to the main window ----

clip=$(wait_window '^AVIview$' 20) || exit 1
screenshot clip
expect_title "$clip" "AVIview"
expect_no_maximise "$clip" none
expect_focus "$main"
sleep 1
expect_focus "$main"
click "$clip" 33 178  # Play
sleep 1
expect_focus "$main"

# A box opened from the main window stands above the video window.
keys alt+h
sleep 0.5
keys a
about=$(wait_window '^About ') || exit 1
screenshot about-over-clip
expect_above "$about" "$clip"
expect_transient "$about" "$main"
keys Escape
wait_gone '^About '
expect_focus "$main"

# The answer and Next, with the keys: the course ends (a box may say so) and the sign-in list
# comes back.
answer_with_keys
course_ended() {
  window_titled '^Who is training\?' >/dev/null && return 0
  local w
  for w in $(stacking); do
    [[ $w == "$main" || $w == "$clip" ]] || { keys Return; break; }
  done
  return 1
}
until_true course_ended 20 || fail "the answer keys did not reach the main window on the clip's question"
list=$(wait_window '^Who is training\?') || exit 1
screenshot course-end

# ---- After the course, the options dialog opened from the main window stands above the list ----

xdotool windowactivate --sync "$main" 2>/dev/null
keys alt+o
options=$(wait_window '^Options$') || exit 1
screenshot options-over-sign-in-list
expect_above "$options" "$list"
expect_transient "$options" "$main"
expect_focus "$options"
keys Escape
wait_gone '^Options$'
echo "passed"
