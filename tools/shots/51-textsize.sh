# The "Text size" accessibility setting at 150 %: the panel's text and its layout grow with it, as far as
# the work area allows (home and settings). The value is removed at the end.
_textsize_key='HKCU\Software\Microsoft\Accessibility'

scenario() {
    local rc=0
    shots_wine reg add "$_textsize_key" /v TextScaleFactor /t REG_DWORD /d 150 /f </dev/null >/dev/null 2>&1 ||
        { shots_fail "reg add TextScaleFactor"; return 1; }
    if shots_start_app demo; then
        shots_click_tray 1
        shots_wait_flyout visible && shots_capture textsize-150-home || rc=1
        shots_key Tab
        shots_capture textsize-150-focus || rc=1
        shots_click_tray 1
        shots_wait_flyout hidden
        shots_stop_app || rc=1
    else
        rc=1
    fi
    shots_wine reg delete "$_textsize_key" /v TextScaleFactor /f </dev/null >/dev/null 2>&1
    return $rc
}
