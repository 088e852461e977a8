#!/bin/bash
# Runs the taskbar widget's Windows tests inside a Wine desktop with its taskbar, once per DPI, on a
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
failed=0
theme=dark
for dpi in "${@:-96 144}"; do
    shots_start_desktop "$dpi" "$theme" || { failed=1; shots_stop_desktop; continue; }
    out=$(BEXO_EXPECT_DPI=$dpi shots_wine "$SHOTS_WIN64/tests/win/win_tests.exe" --gtest_also_run_disabled_tests \
        --gtest_filter='WinTaskbarWidget.*' </dev/null 2>&1) || failed=1
    printf '%s\n' "$out"
    # A filter that matched nothing passes too: the run must have passed some tests.
    grep -q '^\[  PASSED  \] [1-9]' <<<"$out" || failed=1
    shots_stop_desktop
    theme=light
done
exit $failed
