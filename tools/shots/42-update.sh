# The update card as the running program shows it without a release feed: before a check, and after
# "Check" (without a network the check fails at once and the card falls back to its earlier state, so
# "Checking…" is seldom on screen long enough). The download, install and error phases need a feed
# with a newer release; the settings tests draw those.
scenario() {
    shots_start_app demo || return 1
    shots_click_tray 1
    shots_wait_flyout visible || return 1
    shots_click_dp 336 24
    shots_wait_flyout visible
    shots_click_dp 290 62
    shots_wait_flyout visible
    shots_capture update-idle || return 1
    shots_click_dp 298 475  # "Check"
    sleep 2
    shots_capture update-after-check || return 1
}
