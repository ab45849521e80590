#!/bin/sh
# Builds everything, checks the include layering and runs every test headless.
#   --repeat N   runs the whole suite N times under load (ctest at three times the cores'
#                width beside busy loops) and names every test that failed even once.
# Further arguments go to ctest.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${ORVIX_BUILD_DIR:-$ROOT/build}
REPEAT=0
if [ "$1" = "--repeat" ]; then
    case "$2" in
        '' | *[!0-9]*) echo "test.sh: --repeat takes a number of runs" >&2; exit 2 ;;
    esac
    REPEAT=$2
    shift 2
fi
"$ROOT/scripts/build.sh"
"$ROOT/scripts/check_layers.sh"
export QT_QPA_PLATFORM=offscreen
# Every test process makes its runtime folder in a home of its own and removes it with the
# home (tests/common/tempdir.h), so that none is left here however the run ends.
unset XDG_RUNTIME_DIR
# An interrupted run never reaches the CTest fixture that stops the database tests'
# PostgreSQL cluster: stop it here then. dash runs no EXIT trap when a signal ends it, so
# each signal has a trap that stops the cluster and then ends the script by that signal.
PG_STATE=$BUILD/tests/export/odbc/pg/state
BUSY=""
stop_all() {
    [ -z "$BUSY" ] || kill $BUSY 2>/dev/null || true
    [ ! -f "$PG_STATE" ] || "$ROOT/tests/export/odbc/pg_cluster.sh" stop "$PG_STATE" || true
}
trap stop_all EXIT
for sig in INT TERM HUP; do
    trap "stop_all; trap - EXIT $sig; kill -$sig \$\$" $sig
done
cd "$BUILD"
if [ "$REPEAT" = 0 ]; then
    ctest --output-on-failure -j "$(nproc)" "$@"
    exit
fi

# The load: four loops that keep cores busy, and three test processes per core.
for i in 1 2 3 4; do
    sh -c 'while :; do :; done' &
    BUSY="$BUSY $!"
done
FAILED=$BUILD/Testing/repeat-failed.txt
: >"$FAILED"
run=1
while [ "$run" -le "$REPEAT" ]; do
    echo "test.sh: run $run of $REPEAT under load"
    rm -f Testing/Temporary/LastTestsFailed.log
    ctest --output-on-failure -j "$(($(nproc) * 3))" "$@" || true
    if [ -s Testing/Temporary/LastTestsFailed.log ]; then
        sed "s/^[0-9]*:/run $run: /" Testing/Temporary/LastTestsFailed.log >>"$FAILED"
    fi
    run=$((run + 1))
done
if [ -s "$FAILED" ]; then
    echo "test.sh: tests that failed under load:"
    cat "$FAILED"
    exit 1
fi
echo "test.sh: no test failed in $REPEAT runs under load"
