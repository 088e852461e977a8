# Alerts: a low device from a trace shows its balloon (Wine has no toasts, so the balloon path runs).
scenario() {
    shots_write_config '{"language": "en"}'
    shots_start_app "$SHOTS_ROOT/tests/desktop/low_mouse.json" || return 1
    shots_wait_for "$SHOTS_DEADLINE" shots_probe balloons || { shots_fail "no balloon"; return 1; }
    shots_capture alert-balloon tray
}
