#!/bin/sh
# Builds everything, checks the include layering and runs every test headless.
#   --repeat N   runs the whole suite N times under load (ctest at three times the cores'
#                width beside busy loops) and names every test that failed even once.
#   --environments  runs the whole suite once in each setting a lab's machine may give: a
#                German locale, the C locale, umask 077, a TMPDIR whose name holds blanks and
#                letters, and a plain user (root's runs use uid 65534, or ORVIX_TEST_USER)
#                building a copy whose path, home and TMPDIR hold them too; it names every
#                test that failed in any.
# Further arguments go to ctest.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${ORVIX_BUILD_DIR:-$ROOT/build}
REPEAT=0
ENVIRONMENTS=0
if [ "$1" = "--environments" ]; then
    ENVIRONMENTS=1
    shift
elif [ "$1" = "--repeat" ]; then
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
ELSEWHERE=""
stop_all() {
    [ -z "$BUSY" ] || kill $BUSY 2>/dev/null || true
    [ -z "$ELSEWHERE" ] || rm -rf "$ELSEWHERE"
    [ ! -f "$PG_STATE" ] || "$ROOT/tests/export/odbc/pg_cluster.sh" stop "$PG_STATE" || true
}
trap stop_all EXIT
for sig in INT TERM HUP; do
    trap "stop_all; trap - EXIT $sig; kill -$sig \$\$" $sig
done
cd "$BUILD"
if [ "$ENVIRONMENTS" = 1 ]; then
    # The rest of the line, quoted for eval, goes to every ctest.
    ARGS=""
    for a in "$@"; do
        ARGS="$ARGS '$(printf '%s' "$a" | sed "s/'/'\\\\''/g")'"
    done
    FAILED=$BUILD/Testing/environments-failed.txt
    : >"$FAILED"
    # Runs the suite under the command given (which runs its arguments) and notes what failed.
    suite_with() {
        name=$1
        shift
        echo "test.sh: the suite with $name"
        rm -f Testing/Temporary/LastTestsFailed.log
        eval '"$@" ctest --output-on-failure -j "$(nproc)"'"$ARGS" || true
        if [ -s Testing/Temporary/LastTestsFailed.log ]; then
            sed "s|^[0-9]*:|$name: |" Testing/Temporary/LastTestsFailed.log >>"$FAILED"
        fi
    }
    # The copy is made in ORVIX_ENVIRONMENTS_DIR, and kept for the next run, when it is set.
    WHERE=${ORVIX_ENVIRONMENTS_DIR:-}
    if [ -z "$WHERE" ]; then
        ELSEWHERE=$(mktemp -d "${TMPDIR:-/tmp}/orvix-environments-XXXXXX")
        WHERE=$ELSEWHERE
    fi
    mkdir -p "$WHERE"
    chmod 755 "$WHERE"
    LETTERS="$WHERE/tmp mit Ümläut ñ"
    mkdir -p -m 700 "$LETTERS"
    suite_with "LANG=de_DE.UTF-8" env LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 LANGUAGE=
    suite_with "LANG=C" env LANG=C LC_ALL=C LANGUAGE=
    suite_with "umask 077" sh -c 'umask 077 && exec "$@"' umask
    suite_with "a TMPDIR with letters" env TMPDIR="$LETTERS"
    # A plain user builds and tests a copy of the tree (its tracked and new files) that it
    # owns, from a path with blanks and letters, with a home and a TMPDIR that have them too.
    COPY="$WHERE/Klon mit Ümläut ñ"
    mkdir -p "$COPY" "$WHERE/Heim ü/tmp mit Ümläut ñ"
    # Files that differ from the copy's are copied anew, with the time of the copy, so that a
    # build kept from a run before makes again what they changed.
    STAGE=$(mktemp -d)
    (cd "$ROOT" && git ls-files -z --cached --others --exclude-standard | xargs -0 -r sh -c \
        'for f; do [ ! -e "$f" ] || printf "%s\0" "$f"; done' files | tar --null -T - -cf -) | tar -xf - -C "$STAGE"
    (cd "$STAGE" && find . -type f) | while IFS= read -r f; do
        cmp -s "$STAGE/$f" "$COPY/$f" || { mkdir -p "$(dirname "$COPY/$f")" && cp "$STAGE/$f" "$COPY/$f"; }
    done
    rm -rf "$STAGE"
    AS_USER=""
    if [ "$(id -u)" = 0 ]; then
        USER_ID=${ORVIX_TEST_USER:-65534}
        chown -R "$USER_ID:$USER_ID" "$COPY" "$WHERE/Heim ü"
        AS_USER="setpriv --reuid=$USER_ID --regid=$USER_ID --clear-groups"
    fi
    echo "test.sh: the suite as user $(id -u ${USER_ID:-}) from \"$COPY\""
    if ! eval "$AS_USER"' env HOME="$WHERE/Heim ü" TMPDIR="$WHERE/Heim ü/tmp mit Ümläut ñ" ORVIX_BUILD_DIR= "$COPY/scripts/test.sh"'"$ARGS"; then
        if [ -s "$COPY/build/Testing/Temporary/LastTestsFailed.log" ]; then
            sed "s/^[0-9]*:/a plain user: /" "$COPY/build/Testing/Temporary/LastTestsFailed.log" >>"$FAILED"
        else
            echo "a plain user: the build or the run failed" >>"$FAILED"
        fi
    fi
    if [ -s "$FAILED" ]; then
        echo "test.sh: tests that failed in these environments:"
        cat "$FAILED"
        exit 1
    fi
    echo "test.sh: no test failed in any of the environments"
    exit
fi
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
