# Shared functions of tools/screenshots, its scenario files (tools/shots/NN-name.sh) and the desktop
# tests (tests/desktop): a Wine desktop with its taskbar on a private Xvfb display, the tray application
# in it (demonstration fleet or a device trace), real input through xdotool, and PNG captures.
#
# Source it from bash, then:
#   shots_start_desktop DPI THEME      Xvfb + `explorer /desktop=shell` at 96/120/144 DPI, light or dark
#   shots_stop_desktop                 ends the app, the prefix's Wine server and the display
#   shots_reset_profile                removes config.json, state.json and status.json of the prefix
#   shots_write_config JSON            writes the user's config.json before the app starts
#   shots_start_app demo|TRACE [ARGS]  Bexo.exe --demo, or bexo-replay.exe TRACE, and waits for its icon
#   shots_stop_app                     `--quit` from a second process, then waits for the first to end
#   shots_click_tray [BUTTON]          clicks the notification icon (1 left, 3 right), then moves away
#   shots_wait_flyout [visible|hidden] waits until the panel is shown (sets FLY_X FLY_Y FLY_W FLY_H)
#   shots_click_dp X Y [BUTTON]        clicks a point of the panel given in dp from its top left
#   shots_move_dp X Y                  moves the pointer there (hover)
#   shots_drag_dp X1 Y1 X2 Y2          presses at one point, moves in steps, releases at the other
#   shots_wheel_dp X Y UP|DOWN [N]     turns the wheel over a point of the panel
#   shots_wait_menu [shown|closed]     waits for a pop-up menu (sets MENU_X MENU_Y MENU_W MENU_H)
#   shots_close_menu                   dismisses it with a click on the empty desktop (under Wine a
#                                      menu does not take keys sent to the desktop window)
#   shots_key KEY...                   xdotool key names (Tab, Return, Escape, Down, ctrl+v)
#   shots_type TEXT                    types text
#   shots_capture NAME [flyout|screen|tray]  saves $SHOTS_OUT/NAME-DPI-THEME.png
#   shots_wait_for SECONDS CMD...      runs CMD until it succeeds or the deadline passes
#   shots_probe ARGS...                runs bexo-probe.exe inside the desktop (rect, workarea, balloons,
#                                      tooltips, process; see tools/shots/probe.cpp)
#   shots_config_path / shots_status_path   the program's files, as Linux paths
# Every wait has a deadline and polls a condition; nothing relies on a fixed sleep alone.

SHOTS_ROOT=${SHOTS_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
SHOTS_WIN64=${SHOTS_WIN64:-$SHOTS_ROOT/build/win64}
SHOTS_OUT=${SHOTS_OUT:-$SHOTS_ROOT/build/screenshots}
# A prefix of its own: the desktop setting there makes every program of the prefix run in the desktop,
# which the plain Windows tests must not get.
SHOTS_PREFIX=${SHOTS_PREFIX:-$SHOTS_WIN64/shell-prefix}
SHOTS_DPI=96
SHOTS_THEME=light
SHOTS_SCALE=1
SHOTS_W=1280
SHOTS_H=800
SHOTS_DEADLINE=${SHOTS_DEADLINE:-60}
FLY_X=0 FLY_Y=0 FLY_W=0 FLY_H=0
MENU_X=0 MENU_Y=0 MENU_W=0 MENU_H=0
_shots_xvfb_pid=""
_shots_desktop_pid=""
_shots_app_pid=""
_shots_fdfile=""

shots_log() { echo "shots: $*" >&2; }
shots_fail() {
    echo "shots: FAILED: $*" >&2
    return 1
}

shots_wine() { BEXO_WINEPREFIX=$SHOTS_PREFIX "$SHOTS_WIN64/wine-run" "$@"; }
shots_wineserver() { WINEPREFIX=$SHOTS_PREFIX wineserver "$@"; }

# shots_wait_for SECONDS CMD...: polls CMD every 0.2 s until it succeeds; 1 when the deadline passed.
shots_wait_for() {
    local secs=$1
    shift
    local end=$((SECONDS + secs))
    while ! "$@" >/dev/null 2>&1; do
        [ $SECONDS -ge $end ] && return 1
        sleep 0.2
    done
    return 0
}

shots_probe() { shots_wine "$SHOTS_WIN64/bexo-probe.exe" "$@" 2>/dev/null | tr -d '\r'; return "${PIPESTATUS[0]}"; }

_shots_user() { echo "${USER:-$(id -un)}"; }
shots_appdata() { echo "$SHOTS_PREFIX/drive_c/users/$(_shots_user)/AppData/Roaming/Bexo"; }
shots_config_path() { echo "$(shots_appdata)/config.json"; }
shots_status_path() { echo "$SHOTS_PREFIX/drive_c/users/$(_shots_user)/AppData/Local/Bexo/status.json"; }

shots_reset_profile() {
    local d
    d=$(shots_appdata)
    rm -f "$d/config.json" "$d/state.json" "$d"/*.bad "$(shots_status_path)"
}

shots_write_config() {
    mkdir -p "$(shots_appdata)"
    printf '%s\n' "$1" >"$(shots_config_path)"
}

# A reg add can fail while the Wine server of the test before is still going down (seen once in a
# whole run on a loaded machine): try again, after waiting for that server, up to three times.
_shots_reg_add() {
    local try out
    for try in 1 2 3; do
        out=$(shots_wine reg add "$1" /v "$2" /t "$3" /d "$4" /f </dev/null 2>&1) && return 0
        shots_log "reg add $1 $2, try $try: $(printf '%s' "$out" | tr -d '\r' | tail -n 2 | tr '\n' ' ')"
        shots_wineserver -w >/dev/null 2>&1
        sleep 1
    done
    return 1
}

# The prefix is made once and reused; the registry values are written at every start, with the Wine
# server stopped so that nothing holds an older copy.
_shots_prepare_prefix() {
    shots_wine cmd /c exit </dev/null >/dev/null 2>&1 || return 1
    local light=1
    [ "$SHOTS_THEME" = dark ] && light=0
    local reg=(
        "HKCU\\Software\\Wine\\Explorer|Desktop|REG_SZ|shell"
        "HKCU\\Software\\Wine\\Explorer\\Desktops|shell|REG_SZ|${SHOTS_W}x${SHOTS_H}"
        "HKCU\\Control Panel\\Desktop|LogPixels|REG_DWORD|$SHOTS_DPI"
        "HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts|LogPixels|REG_DWORD|$SHOTS_DPI"
        "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize|AppsUseLightTheme|REG_DWORD|$light"
        "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize|SystemUsesLightTheme|REG_DWORD|$light"
    )
    local r key name type data
    for r in "${reg[@]}"; do
        IFS='|' read -r key name type data <<<"$r"
        _shots_reg_add "$key" "$name" "$type" "$data" || { shots_fail "reg add $key $name"; return 1; }
    done
    shots_wineserver -w
}

# shots_start_desktop DPI THEME: a display of its own (Xvfb picks a free number), then the desktop.
shots_start_desktop() {
    SHOTS_DPI=${1:-96}
    SHOTS_THEME=${2:-light}
    SHOTS_SCALE=$(awk -v d="$SHOTS_DPI" 'BEGIN { printf "%g", d / 96 }')
    # The same room in dp at every DPI: 1280 x 800 dp.
    SHOTS_W=$(awk -v d="$SHOTS_DPI" 'BEGIN { printf "%d", 1280 * d / 96 }')
    SHOTS_H=$(awk -v d="$SHOTS_DPI" 'BEGIN { printf "%d", 800 * d / 96 }')
    _shots_fdfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "${SHOTS_W}x${SHOTS_H}x24" -nolisten tcp 3>"$_shots_fdfile" >/dev/null 2>&1 &
    _shots_xvfb_pid=$!
    shots_wait_for 20 test -s "$_shots_fdfile" || { shots_fail "Xvfb did not start"; return 1; }
    export DISPLAY=":$(cat "$_shots_fdfile")"
    shots_log "display $DISPLAY, ${SHOTS_W}x${SHOTS_H} at $SHOTS_DPI DPI, $SHOTS_THEME"
    _shots_prepare_prefix || return 1
    shots_wine explorer "/desktop=shell,${SHOTS_W}x${SHOTS_H}" </dev/null >/dev/null 2>&1 &
    _shots_desktop_pid=$!
    # The taskbar is up when the work area stops at its top edge.
    shots_wait_for "$SHOTS_DEADLINE" _shots_taskbar_up || { shots_fail "no taskbar in the Wine desktop"; return 1; }
}

_shots_taskbar_up() {
    local l t r b
    read -r l t r b < <(shots_probe workarea) || return 1
    [ "${b:-0}" -gt 0 ] && [ "$b" -lt "$SHOTS_H" ]
}

shots_stop_desktop() {
    shots_stop_app >/dev/null 2>&1
    shots_wineserver -k >/dev/null 2>&1
    shots_wineserver -w >/dev/null 2>&1
    [ -n "$_shots_desktop_pid" ] && wait "$_shots_desktop_pid" 2>/dev/null
    [ -n "$_shots_xvfb_pid" ] && kill "$_shots_xvfb_pid" 2>/dev/null && wait "$_shots_xvfb_pid" 2>/dev/null
    [ -n "$_shots_fdfile" ] && rm -f "$_shots_fdfile"
    _shots_desktop_pid="" _shots_xvfb_pid="" _shots_fdfile=""
}

# Where the notification icon sits: the first icon is at the right end of the taskbar, one icon square
# from the edge (Wine's taskbar puts it at about 10 px from the right and bottom at 96 DPI).
shots_tray_xy() {
    local l t r b
    read -r l t r b < <(shots_probe workarea)
    local bar=$((SHOTS_H - b))
    echo "$((SHOTS_W - bar / 2)) $((b + bar / 2))"
}

_shots_tray_crop() {
    local l t r b
    read -r l t r b < <(shots_probe workarea)
    local bar=$((SHOTS_H - b))
    echo "${bar}x${bar}+$((SHOTS_W - bar))+$b"
}

# The icon is drawn when the tray corner of the taskbar holds more than the bar's own flat colours.
shots_tray_icon_shown() {
    local n
    n=$(import -display "$DISPLAY" -window root -crop "$(_shots_tray_crop)" +repage -format '%k' info: 2>/dev/null)
    [ "${n:-0}" -gt 4 ]
}

# shots_start_app demo|TRACE [ARGS...]: the demonstration fleet through Bexo.exe, or a device trace
# through bexo-replay.exe (a Linux path); waits until the tray icon is drawn.
shots_start_app() {
    local what=$1
    shift
    if [ "$what" = demo ]; then
        shots_wine "$SHOTS_WIN64/Bexo.exe" --demo "$@" </dev/null >/dev/null 2>&1 &
    else
        shots_wine "$SHOTS_WIN64/bexo-replay.exe" "Z:$(readlink -f "$what")" "$@" </dev/null >/dev/null 2>&1 &
    fi
    _shots_app_pid=$!
    shots_wait_for "$SHOTS_DEADLINE" shots_probe rect BexoTrayOwner || { shots_fail "the tray application did not start"; return 1; }
    shots_wait_for "$SHOTS_DEADLINE" shots_tray_icon_shown || { shots_fail "no icon in the notification area"; return 1; }
}

# True while the application's owner window exists.
shots_app_running() { shots_probe rect BexoTrayOwner; }

shots_stop_app() {
    [ -z "$_shots_app_pid" ] && return 0
    shots_wine "$SHOTS_WIN64/Bexo.exe" --quit </dev/null >/dev/null 2>&1
    local end=$((SECONDS + SHOTS_DEADLINE))
    while kill -0 "$_shots_app_pid" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.2; done
    if kill -0 "$_shots_app_pid" 2>/dev/null; then
        kill "$_shots_app_pid" 2>/dev/null
        shots_fail "the tray application did not end on --quit"
        _shots_app_pid=""
        return 1
    fi
    wait "$_shots_app_pid" 2>/dev/null
    local rc=$?
    _shots_app_pid=""
    return $rc
}

# The pointer then leaves for the empty top left corner, so that the icon's tooltip does not show over
# the panel and nothing in it is hovered by accident.
shots_click_tray() {
    local x y
    read -r x y < <(shots_tray_xy)
    xdotool mousemove "$x" "$y" click "${1:-1}"
    sleep 0.1
    xdotool mousemove 8 8
}

_shots_flyout_state() {
    local want=$1 x y w h vis
    read -r x y w h vis < <(shots_probe rect BexoFlyoutWnd) || return 1
    if [ "$want" = visible ]; then
        [ "$vis" = 1 ] || return 1
        FLY_X=$x FLY_Y=$y FLY_W=$w FLY_H=$h
    else
        [ "$vis" = 0 ]
    fi
}

# shots_wait_flyout [visible|hidden]: waits for the panel; when visible its rectangle is in FLY_*.
# The open animation slides the panel for a moment: the rectangle is taken once it stops moving.
shots_wait_flyout() {
    local want=${1:-visible}
    local end=$((SECONDS + SHOTS_DEADLINE))
    while ! _shots_flyout_state "$want"; do
        [ $SECONDS -ge $end ] && { shots_fail "flyout not $want"; return 1; }
        sleep 0.2
    done
    [ "$want" = visible ] || return 0
    local last=""
    while [ $SECONDS -lt $end ]; do
        sleep 0.3
        _shots_flyout_state visible || continue
        [ "$last" = "$FLY_X $FLY_Y $FLY_W $FLY_H" ] && return 0
        last="$FLY_X $FLY_Y $FLY_W $FLY_H"
    done
    return 0
}

_shots_px() { awk -v o="$1" -v v="$2" -v s="$SHOTS_SCALE" 'BEGIN { printf "%d", o + v * s + 0.5 }'; }

shots_move_dp() { xdotool mousemove "$(_shots_px "$FLY_X" "$1")" "$(_shots_px "$FLY_Y" "$2")"; }
shots_click_dp() {
    shots_move_dp "$1" "$2"
    sleep 0.1
    xdotool click "${3:-1}"
}

shots_drag_dp() {
    local x1=$1 y1=$2 x2=$3 y2=$4 i
    shots_move_dp "$x1" "$y1"
    xdotool mousedown 1
    for i in 1 2 3 4 5 6 7 8; do
        shots_move_dp "$(awk -v a="$x1" -v b="$x2" -v i=$i 'BEGIN { print a + (b - a) * i / 8 }')" \
            "$(awk -v a="$y1" -v b="$y2" -v i=$i 'BEGIN { print a + (b - a) * i / 8 }')"
        sleep 0.05
    done
    xdotool mouseup 1
}

shots_wheel_dp() {
    shots_move_dp "$1" "$2"
    local button=5
    [ "$3" = UP ] && button=4
    xdotool click --repeat "${4:-1}" --delay 50 "$button"
}

_shots_menu_state() {
    local x y w h vis
    if read -r x y w h vis < <(shots_probe rect '#32768') && [ "$vis" = 1 ]; then
        MENU_X=$x MENU_Y=$y MENU_W=$w MENU_H=$h
        [ "$1" = shown ]
    else
        [ "$1" = closed ]
    fi
}
shots_wait_menu() { shots_wait_for "$SHOTS_DEADLINE" _shots_menu_state "${1:-shown}" || shots_fail "menu not ${1:-shown}"; }
shots_close_menu() {
    xdotool mousemove 8 8 click 1
    shots_wait_menu closed
}

shots_key() { xdotool key --delay 60 "$@"; }
shots_type() { xdotool type --delay 40 "$1"; }

# shots_capture NAME [flyout|screen|tray]: flyout (default) crops to the panel with a 24 px margin,
# tray to the bottom right corner (balloons, menus), screen keeps the whole desktop.
shots_capture() {
    local name=$1 what=${2:-flyout}
    mkdir -p "$SHOTS_OUT"
    local out="$SHOTS_OUT/$name-$SHOTS_DPI-$SHOTS_THEME.png"
    local crop=()
    case "$what" in
        flyout)
            local m=24
            local x=$((FLY_X - m < 0 ? 0 : FLY_X - m)) y=$((FLY_Y - m < 0 ? 0 : FLY_Y - m))
            crop=(-crop "$((FLY_W + 2 * m))x$((FLY_H + 2 * m))+$x+$y" +repage)
            ;;
        tray)
            local w=$((SHOTS_W / 2)) h=$((SHOTS_H / 2))
            crop=(-crop "${w}x${h}+$((SHOTS_W - w))+$((SHOTS_H - h))" +repage)
            ;;
    esac
    # Let the last paint reach the screen.
    sleep 0.4
    import -display "$DISPLAY" -window root "${crop[@]}" "$out" || { shots_fail "capture $name"; return 1; }
    shots_log "saved $out"
}
