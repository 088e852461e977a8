#!/bin/bash
# Runs the taskbar widget's Windows tests inside a Wine desktop with its taskbar, once per DPI, then
# clicks the widget of the real program (Bexo.exe --demo) and waits for its panel; on a
# display and in a prefix of their own (tools/shots/lib.sh makes both).
#   taskbar_desktop.sh WIN64_BUILD_DIR [DPI...]
set -u
export SHOTS_WIN64=$1
shift
export SHOTS_PREFIX=$SHOTS_WIN64/widget-prefix
export SHOTS_DEADLINE=90
# shellcheck source=tools/shots/lib.sh
. "$(dirname "$0")/../../tools/shots/lib.sh"
trap shots_stop_desktop EXIT
_widget_shown() {
    local vis
    read -r WX WY WW WH vis < <(shots_probe rect BexoTaskbarWidgetWnd) || return 1
    [ "$vis" = 1 ]
}
failed=0
theme=dark
for dpi in "${@:-96 144}"; do
    shots_start_desktop "$dpi" "$theme" || { failed=1; shots_stop_desktop; continue; }
    out=$(BEXO_EXPECT_DPI=$dpi shots_wine "$SHOTS_WIN64/tests/win/win_tests.exe" --gtest_also_run_disabled_tests \
        --gtest_filter='WinTaskbarWidget.*' </dev/null 2>&1) || failed=1
    printf '%s\n' "$out"
    # A filter that matched nothing passes too: the run must have passed some tests.
    grep -q '^\[  PASSED  \] [1-9]' <<<"$out" || failed=1
    # The real program: a click on the widget's first device opens the panel.
    shots_reset_profile
    if shots_start_app demo && shots_wait_for "$SHOTS_DEADLINE" _widget_shown; then
        xdotool mousemove "$((WX + $(_shots_px 0 50)))" "$((WY + WH / 2))" click 1
        if shots_wait_flyout visible; then
            echo "ok: a click on the widget opened the panel at $dpi DPI"
        else
            echo "FAILED: the panel did not open from the widget at $dpi DPI"
            failed=1
        fi
    else
        echo "FAILED: Bexo.exe showed no widget at $dpi DPI"
        failed=1
    fi
    shots_stop_desktop
    theme=light
done
exit $failed
