# The update card as the running program shows it without a release feed: before a check, while the
# check runs, and after it failed (the program falls back to its earlier state). The download,
# install and error phases need a feed with a newer release.
scenario() {
    shots_start_app demo || return 1
    shots_click_tray 1
    shots_wait_flyout visible || return 1
    shots_click_dp 336 24
    shots_wait_flyout visible
    shots_click_dp 290 62
    shots_wait_flyout visible
    shots_capture update-idle || return 1
    shots_click_dp 298 427  # "Check"
    shots_capture update-checking || return 1
    sleep 3
    shots_capture update-after-check || return 1
}
