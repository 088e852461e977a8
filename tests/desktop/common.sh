# The frame every desktop case shares (sourced, never run): the screenshot library on the build's
# Windows programs, a count of failed checks, and at exit a picture of the last state when something
# failed, then the desktop's end. A case sets desktop_case (the picture's name) and may define
# desktop_case_cleanup for what it must remove itself.
here=$(cd "$(dirname "$0")" && pwd)
export SHOTS_ROOT=${SHOTS_ROOT:-$(cd "$here/../.." && pwd)}
export SHOTS_WIN64=${BEXO_WIN64_DIR:-$SHOTS_ROOT/build/win64}
export SHOTS_OUT=${SHOTS_OUT:-$SHOTS_WIN64/desktop-test-shots}
# shellcheck source=../../tools/shots/lib.sh
. "$SHOTS_ROOT/tools/shots/lib.sh"

failures=0
desktop_case=desktop
check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAILED: $what"
        failures=$((failures + 1))
    fi
}
desktop_finish() {
    [ $failures -gt 0 ] && shots_capture "failed-$desktop_case" screen >/dev/null 2>&1
    shots_stop_desktop
    if declare -F desktop_case_cleanup >/dev/null; then desktop_case_cleanup; fi
}
trap desktop_finish EXIT
trap 'exit 1' INT TERM
