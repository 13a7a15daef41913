#!/usr/bin/env bash
# memcheck_e2e.sh <release-bin-folder> <e2e_tests binary> [gtest filter]: runs the programs of a
# Release build under valgrind's memcheck, each through a walk of its own:
# - the favorites manager (Quarnhive): end-to-end tests of e2e_tests (without a filter: the
#   person's walk through the manager and the tray's windows opened over each other), which start
#   the programs of a folder (QUARN_E2E_BIN) that holds everything of <release-bin-folder> but in
#   which Quarnhive is a small script that runs the real program under memcheck. Under memcheck the
#   manager's exit deadline is longer (QUARN_EXIT_DEADLINE_MS, set here and nowhere else), so its
#   whole shutdown runs; the walk's tests check from its debug log that every step of it ran;
#   The manager runs from a program folder of its own (a copy of it beside links to everything
#   else), so that the page-render service it starts from its folder (QUARNFavoritiesService) is a
#   script that runs the real service under memcheck too, through the pages the walk captures;
#   the walk's end waits for the service to end (the manager ends it at its exit);
# - the converter (Quarnshift): its wizard end to end (converter_e2e_tests beside e2e_tests), the
#   same way;
# - the installer (Quarnrig): an install and a removal on a throw-away home that holds profiles
#   made by firefox-esr and Chromium;
# - the database checker (QuarnDBCheck): a sound converter database and the same file with a text
#   column that claims more bytes than it holds (tests/fixtures/damaged-db), each checked once;
#   then as the manager starts it, at a start after the manager was killed (no clean-close stamp)
#   and after its file was changed behind its back: the e2e test
#   QuarnhiveRun.TheDatabaseIsChecked… runs the manager (not under memcheck) from a program folder
#   of its own whose QuarnDBCheck is a script that runs the real checker under memcheck.
# QUARN_MEMCHECK_PROGRAMS names fewer of them ("Quarnhive QUARNFavoritiesService Quarnshift
# Quarnrig QuarnDBCheck" by default; the service runs only with Quarnhive). Fails
# when a test fails, when the installer does not end as it should, or when memcheck reports any
# error (an invalid read, write or free, a use of uninitialised memory...) that
# tests/e2e/memcheck.supp does not name, or memory that a program loses for good (a block no
# pointer reaches any more when it ends: "definitely lost"); the reports are printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 2 ]; then
    echo "usage: $0 <release-bin-folder> <e2e_tests binary> [gtest filter]" >&2
    exit 2
fi
bin=$(cd "$1" && pwd)
tests=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
converter_tests=$(dirname "$tests")/converter_e2e_tests
filter=${3:-'ManagerOnADisplay.APersonAdds*:ManagerOnADisplay.TheTrayMenu*'}
programs=${QUARN_MEMCHECK_PROGRAMS:-Quarnhive QUARNFavoritiesService Quarnshift Quarnrig QuarnDBCheck}
if ! command -v valgrind >/dev/null; then
    echo "valgrind is not installed (it is in scripts/packages.txt)" >&2
    exit 1
fi
for program in $programs; do
    if [ ! -x "$bin/$program" ]; then
        echo "no $bin/$program" >&2
        exit 1
    fi
done
case " $programs " in *" Quarnhive "* | *" QuarnDBCheck "*) [ -x "$tests" ] || { echo "no $tests" >&2; exit 1; } ;; esac
case " $programs " in *" Quarnshift "*) [ -x "$converter_tests" ] || { echo "no $converter_tests" >&2; exit 1; } ;; esac

work=$(mktemp -d "${TMPDIR:-/tmp}/quarn-memcheck.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/prog" "$work/reports"
shopt -s dotglob nullglob

# Qt's regular expressions run without their compiler to machine code in every program: that code
# reads whole words past a string's end, where memcheck sees uninitialised bytes it cannot tell
# from a fault. One report per process (%p); an error ends the program with code 42 at its exit,
# and the reports are read below as well, for a process that a test ended with a signal. At its end
# each program's memory is searched for blocks no pointer reaches: a definite loss counts as an
# error (blocks still reachable at the end, or reachable only through a pointer into their middle,
# are not reported).
# A process forked without a new program (the middle process of QProcess::startDetached, which
# forks the program and ends at once) is silent: its search for lost blocks would count every block
# only the parent's other threads held as lost.
memcheck=(valgrind --tool=memcheck --error-exitcode=42 --leak-check=full --show-leak-kinds=definite
    --errors-for-leak-kinds=definite --child-silent-after-fork=yes --num-callers=40
    "--suppressions=$root/tests/e2e/memcheck.supp" --gen-suppressions=all)
# The manager under memcheck takes seconds for a step of its exit that takes milliseconds
# otherwise (the tray icon removed, the server stopped): its deadline lets the shutdown end.
exit_deadline_ms=120000

# $work/bin: what the tests start (QUARN_E2E_BIN); $work/prog: the manager's own program folder.
for f in "$bin"/*; do
    name=$(basename "$f")
    ln -s "$f" "$work/prog/"
    case " $programs " in
    *" $name "*) case "$name" in Quarnhive | Quarnshift) continue ;; esac ;;
    esac
    ln -s "$f" "$work/bin/"
done
# Writes script, which runs target under memcheck with its reports named after program.
wrap() {
    local script=$1 program=$2 target=$3 extra=${4:-}
    rm -f "$script"
    cat >"$script" <<EOF
#!/bin/sh
export QT_ENABLE_REGEXP_JIT=0
$extra
exec $(printf '%q ' "${memcheck[@]}")--log-file="$work/reports/$program.%p.log" "$target" "\$@"
EOF
    chmod +x "$script"
}
case " $programs " in *" Quarnhive "*)
    rm "$work/prog/Quarnhive"
    cp "$bin/Quarnhive" "$work/prog/Quarnhive"
    wrap "$work/bin/Quarnhive" Quarnhive "$work/prog/Quarnhive" "export QUARN_EXIT_DEADLINE_MS=$exit_deadline_ms"
    case " $programs " in *" QUARNFavoritiesService "*)
        wrap "$work/prog/QUARNFavoritiesService" QUARNFavoritiesService "$bin/QUARNFavoritiesService"
        ;;
    esac
    ;;
esac
case " $programs " in *" Quarnshift "*) wrap "$work/bin/Quarnshift" Quarnshift "$bin/Quarnshift" ;; esac

status=0
case " $programs " in *" Quarnhive "*)
    echo "memcheck: Quarnhive through $filter"
    QUARN_E2E_BIN="$work/bin" "$tests" --gtest_filter="$filter" || status=$?
    # The page-render service ends once the manager told it to; memcheck writes its report then.
    for report in "$work"/reports/QUARNFavoritiesService.*.log; do
        pid=${report%.log}
        pid=${pid##*.}
        for _ in $(seq 1200); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$pid" 2>/dev/null; then
            echo "memcheck: the page-render service $pid did not end within 120 s of the walk; ending it" >&2
            kill -TERM "$pid" 2>/dev/null || true
            for _ in $(seq 600); do
                kill -0 "$pid" 2>/dev/null || break
                sleep 0.1
            done
            status=1
        fi
    done
    ;;
esac
case " $programs " in *" Quarnshift "*)
    echo "memcheck: Quarnshift through its wizard"
    QUARN_E2E_BIN="$work/bin" "$converter_tests" \
        --gtest_filter='QuarnshiftProgram.ImportsCapturesAndTransfersThroughItsWizard' || status=1
    ;;
esac
case " $programs " in *" Quarnrig "*)
    # The installer runs from a program folder of its own (a copy beside links to everything
    # else), where it writes its log, on a home of its own.
    echo "memcheck: Quarnrig installs and removes the buttons"
    rig="$work/rig"
    home="$work/home"
    mkdir -p "$rig" "$home/.config/mozilla" "$home/.run"
    chmod 700 "$home/.run"
    for f in "$bin"/*; do
        [ "$(basename "$f")" = Quarnrig ] || ln -s "$f" "$rig/"
    done
    cp "$bin/Quarnrig" "$rig/Quarnrig"
    cp -r "$root/tests/fixtures/installer/firefox-esr" "$home/.config/mozilla/firefox"
    cp -r "$root/tests/fixtures/installer/chromium" "$home/.config/chromium"
    for args in "" /u; do
        out=$(env HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
            XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$home/.run" \
            QUARN_COMMON_DIR="$home/common" QT_QPA_PLATFORM=offscreen QT_ENABLE_REGEXP_JIT=0 \
            "${memcheck[@]}" --log-file="$work/reports/Quarnrig.%p.log" "$rig/Quarnrig" $args 2>&1) || {
            echo "Quarnrig ${args:-(install)} ended with code $?:" >&2
            echo "$out" >&2
            status=1
        }
        if [ -z "$args" ] && [ "$(printf '%s\n' "$out" | tail -n 1)" != 'ok!!!' ]; then
            echo "Quarnrig did not end its install with ok!!!:" >&2
            echo "$out" >&2
            status=1
        fi
        # The removal deletes the log unless it wrote an error itself: it is read after each run.
        if [ -e "$rig/quarnrig_error.log" ]; then
            echo "Quarnrig ${args:-(install)} wrote its error log:" >&2
            iconv -f UTF-16LE -t UTF-8 "$rig/quarnrig_error.log" >&2 || true
            status=1
        fi
    done
    ;;
esac

case " $programs " in *" QuarnDBCheck "*)
    # A sound converter database (the damaged fixture with its changed byte put back) and the
    # damaged one: the checker validates and reads every row of both.
    echo "memcheck: QuarnDBCheck checks a sound and a damaged database"
    check="$work/check"
    mkdir -p "$check/home"
    xz -dc "$root/tests/fixtures/damaged-db/text-length-overread.fdb.xz" >"$check/damaged.fdb"
    cp "$check/damaged.fdb" "$check/sound.fdb"
    printf '\000' | dd of="$check/sound.fdb" bs=1 seek=$((0x2bacff)) conv=notrunc status=none
    # Its exit code tells the verdict: 0 sound, 2 damaged.
    for kind in sound:0 damaged:2; do
        code=${kind#*:}
        kind=${kind%:*}
        rc=0
        out=$(env HOME="$check/home" XDG_DATA_HOME="$check/home/.local/share" \
            XDG_CONFIG_HOME="$check/home/.config" XDG_CACHE_HOME="$check/home/.cache" \
            QT_QPA_PLATFORM=offscreen QT_ENABLE_REGEXP_JIT=0 \
            "${memcheck[@]}" --log-file="$work/reports/QuarnDBCheck.%p.log" "$bin/QuarnDBCheck" \
            "$check/$kind.fdb" CONV_BOOKMARKS 2>&1) || rc=$?
        if [ "$rc" != "$code" ]; then
            echo "QuarnDBCheck ($kind) ended with code $rc, not $code:" >&2
            echo "$out" >&2
            status=1
        fi
        if ! printf '%s\n' "$out" | grep -q "^QuarnDBCheck: $kind"; then
            echo "QuarnDBCheck did not find the $kind database $kind:" >&2
            echo "$out" >&2
            status=1
        fi
    done
    # The checker as the manager starts it (its bounds, its copy of the file, its verdict line read
    # by the manager): the manager's program folder holds a copy of the real manager, so that the
    # checker it starts from there is the script that runs the real one under memcheck.
    echo "memcheck: QuarnDBCheck started by the manager"
    mkdir "$work/checkbin"
    for f in "$bin"/*; do
        case "$(basename "$f")" in Quarnhive | QuarnDBCheck) ;; *) ln -s "$f" "$work/checkbin/" ;; esac
    done
    cp "$bin/Quarnhive" "$work/checkbin/Quarnhive"
    wrap "$work/checkbin/QuarnDBCheck" QuarnDBCheck "$bin/QuarnDBCheck"
    before=("$work"/reports/QuarnDBCheck.*.log)
    QUARN_E2E_BIN="$work/checkbin" "$tests" \
        --gtest_filter='QuarnhiveRun.TheDatabaseIsCheckedAtAStartUnlessTheProgramClosedItCleanlyAndNothingChangedIt' ||
        status=1
    after=("$work"/reports/QuarnDBCheck.*.log)
    if [ ${#after[@]} -le ${#before[@]} ]; then
        echo "memcheck: the manager started no QuarnDBCheck under memcheck" >&2
        status=1
    fi
    ;;
esac

for program in $programs; do
    runs=("$work"/reports/"$program".*.log)
    if [ ${#runs[@]} -eq 0 ]; then
        echo "memcheck: $program was not started under memcheck" >&2
        status=1
    fi
done
reports=("$work"/reports/*.log)
for report in "${reports[@]}"; do
    # Each error memcheck reports starts with one of these lines (a crash too); a process forked
    # without a new program counts its parent's errors in its summary.
    if grep -qE '^==[0-9]+== (Invalid |Mismatched |Conditional jump|Use of uninitialised|Syscall param|Source and destination overlap|Argument .* has a fishy|Jump to the invalid|Process terminating)' "$report" ||
        grep -qE '^==[0-9]+== .* definitely lost in loss record' "$report" ||
        grep -qE 'ERROR SUMMARY: [1-9]' "$report"; then
        echo "memcheck found errors in $(basename "$report"):" >&2
        cat "$report" >&2
        status=1
    fi
done
if [ $status -eq 0 ]; then
    for program in $programs; do
        runs=("$work"/reports/"$program".*.log)
        echo "memcheck: no errors in ${#runs[@]} run(s) of $program"
        # What the suppressions of tests/e2e/memcheck.supp took, run by run.
        for report in "${runs[@]}"; do
            echo "  $(basename "$report"):$(grep -hE '^==[0-9]+== +suppressed:' "$report" | sed 's/^==[0-9]*== *//' | tr '\n' ' ')"
        done
    done
fi
exit $status
