#!/usr/bin/env bash
# Velmora driven as a person drives it: the real program on a real X server (Xvfb) with a window
# manager (openbox), keys typed with xdotool into the fields as they are when the dialog opens,
# judged by the table file it saves and by where its windows are. Each case starts Velmora in a
# directory of its own.
#   x_session_test.sh VELMORA [CASE...]
set -euo pipefail
velmora=$(realpath "$1")
shift
only=("$@")

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
# The whole point is the X server: whatever platform the other dialog tests chose, not here.
export QT_QPA_PLATFORM=xcb

# Xvfb picks a free display and writes its number to the descriptor.
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1024x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 20 display <&3 || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
# The window manager is up once it has claimed the screen.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

failures=0
fail() {
  echo "FAIL [$case_name]: $*" >&2
  failures=$((failures + 1))
}

# Records: device, address (dotted, stored last octet first), type.
record() {
  local device=$1 type=$3 a b c d
  IFS=. read -r a b c d <<<"$2"
  printf '%02x %02x %02x %02x %02x %02x\n' "$device" "$d" "$c" "$b" "$a" "$type"
}
write_table() {
  local file=$1
  shift
  : >"$file"
  for line in "$@"; do
    # shellcheck disable=SC2086
    printf "$(sed 's/\([0-9a-f][0-9a-f]\) */\\x\1/g' <<<"$line")" >>"$file"
  done
}
table_of() { od -An -v -tx1 -w6 "$1" | sed 's/^ //'; }

window_of() {
  timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1
}
gone() {
  for _ in $(seq 100); do
    [ -z "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ] && return 0
    sleep 0.1
  done
  return 1
}
# Frame left, right, top, bottom and the client's place and size of a window.
frame_of() {
  local id=$1 extents x y w h
  for _ in $(seq 50); do
    extents=$(xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ,)
    [ -n "$extents" ] && break
    sleep 0.1
  done
  x=$(xwininfo -id "$id" | sed -n 's/.*Absolute upper-left X: *//p')
  y=$(xwininfo -id "$id" | sed -n 's/.*Absolute upper-left Y: *//p')
  w=$(xwininfo -id "$id" | sed -n 's/.*Width: *//p')
  h=$(xwininfo -id "$id" | sed -n 's/.*Height: *//p')
  echo "$extents $x $y $w $h"
}
# The centre of a window's frame, doubled so that it stays an integer.
frame_centre2() {
  local l r t b x y w h
  read -r l r t b x y w h <<<"$(frame_of "$1")"
  echo "$((2 * (x - l) + w + l + r)) $((2 * (y - t) + h + t + b))"
}
near() { local d=$(($1 - $2)); [ "${d#-}" -le "$3" ]; }

start_velmora() {
  dir="$work/$case_name"
  mkdir -p "$dir"
  write_table "$dir/RA_PLC_table.dat" "$@"
  (cd "$dir" && exec "$velmora") >"$dir/velmora.log" 2>&1 &
  velmora_pid=$!
  pids+=("$velmora_pid")
  main=$(window_of 'PLC ID Table')
  [ -n "$main" ] || { fail "the window did not appear"; return 1; }
  xdotool windowactivate --sync "$main" 2>/dev/null || true
  sleep 0.3
}
keys() { xdotool key --delay 40 "$@"; }
type_text() { xdotool type --delay 60 "$1"; }
# Escape closes the window, which saves the table; the program then ends.
finish() {
  keys Escape
  for _ in $(seq 100); do
    kill -0 "$velmora_pid" 2>/dev/null || return 0
    sleep 0.1
  done
  fail "Velmora did not end"
  kill "$velmora_pid" 2>/dev/null || true
}
expect_table() {
  local got want
  got=$(table_of "$dir/RA_PLC_table.dat")
  want=$(printf '%s\n' "$@")
  [ "$got" = "$want" ] || fail "table is
$got
expected
$want"
}

# Add: the focus starts on the list; Tab reaches Add, Space presses it. In the properties dialog
# the focus starts on OK; Tab, Tab, Tab passes Cancel and the number to the address.
open_add() {
  keys Tab space
  [ -n "$(window_of 'PLC properties editor')" ] || { fail "Add opened no dialog"; return 1; }
  keys Tab Tab Tab
}
# Edit of the top row: Down selects it, Tab Tab reaches Edit. The number is locked, so Tab, Tab
# passes Cancel to the address.
open_edit() {
  keys Down Tab Tab space
  [ -n "$(window_of 'PLC properties editor')" ] || { fail "Edit opened no dialog"; return 1; }
  keys Tab Tab
}

# name | table before | how the dialog is opened | what is typed | table after
address_cases=(
  "add_dotted||open_add|192.168.1.10|$(record 0 192.168.1.10 0)"
  "add_short_fields||open_add|10.0.0.1|$(record 0 10.0.0.1 0)"
  "add_above_255||open_add|999.1.2.3|$(record 0 255.1.2.3 0)"
  "add_space_separates||open_add|10 20 30 40|$(record 0 10.20.30.40 0)"
  "edit_over_an_address|$(record 1 192.168.1.30 0)|open_edit|192.168.1.50|$(record 1 192.168.1.50 0)"
  "edit_short_over_long|$(record 1 192.168.100.130 1)|open_edit|10.1.2.3|$(record 1 10.1.2.3 1)"
  "edit_first_part_only|$(record 1 192.168.1.30 0)|open_edit|10|$(record 1 10.168.1.30 0)"
)

selected() { [ ${#only[@]} -eq 0 ] || [[ " ${only[*]} " == *" $1 "* ]]; }

for entry in "${address_cases[@]}"; do
  IFS='|' read -r case_name before opener typed after <<<"$entry"
  selected "$case_name" || continue
  if [ -n "$before" ]; then start_velmora "$before" || continue; else start_velmora || continue; fi
  $opener || { finish; continue; }
  type_text "$typed"
  keys Return
  gone 'PLC properties editor' || fail "the dialog stayed open"
  finish
  expect_table "$after"
done

# Backspace at the start of a part goes back: "10.12", three Backspaces empty the second part and
# step back, a fourth takes the 0, and "92.168.1.10" completes 192.168.1.10.
case_name=backspace_at_a_part_start
if selected "$case_name" && start_velmora; then
  if open_add; then
    type_text "10.12"
    keys BackSpace BackSpace BackSpace BackSpace
    type_text "92.168.1.10"
    keys Return
  fi
  finish
  expect_table "$(record 0 192.168.1.10 0)"
fi

# A dotted address pasted from the X clipboard fills all four parts, in Add and over a stored one.
for case_name in paste_into_add paste_over_an_address; do
  selected "$case_name" || continue
  if [ "$case_name" = paste_into_add ]; then
    start_velmora || continue
    opener=open_add
    after=$(record 0 10.20.30.40 0)
  else
    start_velmora "$(record 1 192.168.1.30 0)" || continue
    opener=open_edit
    after=$(record 1 10.20.30.40 0)
  fi
  printf '10.20.30.40' | xclip -selection clipboard 2>/dev/null
  if $opener; then
    keys ctrl+v Return
    gone 'PLC properties editor' || fail "the dialog stayed open"
  fi
  finish
  expect_table "$after"
done

# Ctrl+Down moves the focus, not the selection: Edit must open the selected top row (device 3).
case_name=edit_takes_the_selected_row
if selected "$case_name" && start_velmora "$(record 1 10.0.0.1 0)" "$(record 2 10.0.0.2 0)" \
    "$(record 3 10.0.0.3 0)"; then
  keys Down ctrl+Down ctrl+Down Tab Tab space
  if [ -n "$(window_of 'PLC properties editor')" ]; then
    keys Tab Tab
    type_text "10.9.9.3"
    keys Return
  else
    fail "Edit opened no dialog"
  fi
  finish
  expect_table "$(record 1 10.0.0.1 0)" "$(record 2 10.0.0.2 0)" "$(record 3 10.9.9.3 0)"
fi

# The context menu with About comes from Shift+F10 and from the Menu key.
for key in shift+F10 Menu; do
  case_name="about_from_$key"
  selected "$case_name" || continue
  start_velmora || continue
  keys "$key"
  sleep 0.5
  keys a
  if [ -n "$(window_of 'About Velmora')" ]; then
    keys Return
    gone 'About Velmora' || fail "the About box stayed open"
  else
    fail "$key gave no About box"
  fi
  finish
done

# Centred as the platform's dialog manager centres: the main window's frame in the screen, the
# properties dialog's frame over the main window's.
case_name=windows_are_centred
if selected "$case_name" && start_velmora; then
  read -r cx cy <<<"$(frame_centre2 "$main")"
  near "$cx" 1024 2 && near "$cy" 600 2 || fail "main window centred at ($cx, $cy)/2, not (512, 300)"
  keys Tab space
  dialog=$(window_of 'PLC properties editor')
  if [ -n "$dialog" ]; then
    sleep 0.3
    read -r dx dy <<<"$(frame_centre2 "$dialog")"
    near "$dx" "$cx" 2 && near "$dy" "$cy" 2 ||
      fail "dialog centred at ($dx, $dy)/2, its owner at ($cx, $cy)/2"
    keys Escape
    gone 'PLC properties editor' || fail "the dialog stayed open"
  else
    fail "Add opened no dialog"
  fi
  finish
fi

# Help shows the topic of the 7.chm beside the program in the built-in window, which a properties
# dialog opened afterwards leaves usable: it still closes while the dialog runs.
case_name=help_window
if selected "$case_name" && [ -f "$(dirname "$velmora")/7.chm" ] && start_velmora; then
  keys Tab Tab Tab Tab space
  help=$(window_of 'Velmora Help')
  if [ -n "$help" ]; then
    [ -z "$(xdotool search --onlyvisible --name '^Error$' 2>/dev/null)" ] || fail "an error box came up"
    xdotool windowactivate --sync "$main"
    keys shift+Tab shift+Tab shift+Tab space
    dialog=$(window_of 'PLC properties editor')
    [ -n "$dialog" ] || fail "Add opened no dialog"
    xdotool windowactivate --sync "$help" key alt+F4
    gone 'Velmora Help' || fail "the help window could not be closed while the dialog ran"
    if [ -n "$dialog" ]; then
      xdotool windowactivate --sync "$dialog" key Escape
      gone 'PLC properties editor' || fail "the dialog stayed open"
    fi
  else
    fail "Help opened no help window"
  fi
  xdotool windowactivate --sync "$main" 2>/dev/null || true
  finish
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "all cases passed"
