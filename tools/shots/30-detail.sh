# The device detail screen of every device of the demonstration fleet (the mouse has a discharge
# history, the others not yet), a rename in progress, and every device menu open: the row menu with its
# alert submenu, the alert, icon, brand and link menus of the quick actions. In English and Portuguese.
# Layout in dp: the hero card is at (14, 52, 336, 90), the tiles below it in two columns of 163 from
# y 152, 120 apart; on the detail screen the back button is at (10, 10, 112, 28) and the six quick
# actions are 107.3 wide, 32 high, at x 14 / 128.3 / 242.7 and y 398 / 437.

_detail_open_card() {  # _detail_open_card X Y: from the home view, the card's detail
    shots_click_dp "$1" "$2"
    sleep 0.5
    shots_wait_flyout visible
}

_detail_back() {
    shots_click_dp 66 24
    sleep 0.5
    shots_wait_flyout visible
}

# _detail_capture_menu NAME: the panel and the open menu (the brand list runs far above the panel), with
# room on the panel's left, where the row menu's submenus open.
_detail_capture_menu() {
    mkdir -p "$SHOTS_OUT"
    local out="$SHOTS_OUT/$1-$SHOTS_DPI-$SHOTS_THEME.png" m=24
    local l=$((FLY_X - 340 * SHOTS_DPI / 96)) t=$FLY_Y r=$((FLY_X + FLY_W)) b=$((FLY_Y + FLY_H))
    local mx my mw mh vis
    if read -r mx my mw mh vis < <(shots_probe rect '#32768') && [ "$vis" = 1 ]; then
        [ "$mx" -lt "$l" ] && l=$mx
        [ "$my" -lt "$t" ] && t=$my
        [ $((mx + mw)) -gt "$r" ] && r=$((mx + mw))
        [ $((my + mh)) -gt "$b" ] && b=$((my + mh))
    fi
    l=$((l - m < 0 ? 0 : l - m)) t=$((t - m < 0 ? 0 : t - m))
    r=$((r + m > SHOTS_W ? SHOTS_W : r + m)) b=$((b + m > SHOTS_H ? SHOTS_H : b + m))
    sleep 0.4
    import -display "$DISPLAY" -window root -crop "$((r - l))x$((b - t))+$l+$t" +repage "$out" ||
        { shots_fail "capture $1"; return 1; }
    shots_log "saved $out"
}

_detail_menu() {  # _detail_menu NAME X Y: clicks a control that opens a menu, captures, dismisses
    shots_click_dp "$2" "$3"
    sleep 0.8
    _detail_capture_menu "$1" || return 1
    shots_key Escape
    sleep 0.3
}

scenario() {
    local lang
    for lang in en pt; do
        shots_reset_profile
        shots_write_config "{\"language\": \"$lang\"}"
        shots_start_app demo || return 1
        shots_click_tray 1
        shots_wait_flyout visible || return 1

        # Every card's detail: the hero, then the four tiles.
        local i=0 xy
        for xy in "182 97" "95 207" "272 207" "95 327" "272 327"; do
            # shellcheck disable=SC2086
            _detail_open_card $xy || return 1
            shots_capture "detail-$i-$lang" || return 1
            if [ $i = 0 ]; then
                shots_move_dp 296 453  # the hide button, hovered
                shots_capture "detail-hover-$lang" || return 1
                _detail_menu "menu-alert-$lang" 182 414 || return 1
                _detail_menu "menu-icon-$lang" 296 414 || return 1
                _detail_menu "menu-link-$lang" 182 453 || return 1
                _detail_menu "menu-brand-$lang" 245 24 || return 1
                # A rename in progress: the caret after the typed text, then Escape leaves it unsaved.
                shots_click_dp 71 453
                sleep 0.4
                shots_type " Pro"
                shots_capture "detail-rename-$lang" || return 1
                shots_key Escape
                sleep 0.3
            fi
            _detail_back || return 1
            i=$((i + 1))
        done

        # The row menu of the hero, with its alert threshold submenu open.
        shots_click_dp 182 97 3
        sleep 0.8
        _detail_capture_menu "menu-row-$lang" || return 1
        shots_key Down Down Right
        sleep 0.5
        _detail_capture_menu "menu-row-alert-$lang" || return 1
        shots_key Escape Escape
        sleep 0.3
        shots_stop_app || return 1
    done
}
