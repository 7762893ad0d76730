#!/usr/bin/env bash
# The README's nightly cron lines, run as cron runs them: taken from
# README.md itself (so the two cannot drift), their time fields dropped and
# their "\%" made "%", as cron does, and handed to /bin/sh in cron's
# environment (env -i SHELL=/bin/sh HOME=... PATH=/usr/bin:/bin) as the test
# user, one after the other, with the programs installed from this build
# showing in /usr/bin and a home that has no ~/soil yet. The installed
# km4706-sim serves COM4 from that home's ports.set on a pseudo-terminal of
# this test alone. Each line must end with 0 and create its log: the line of
# km4706 download writes the day's CSV file with every record, the line of
# km4706 fleet download puts every record of the recorder that the home's
# fleet.set names on COM4 into the home's record archive.
#
# usage: run_cron_line.sh CMAKE BUILD_DIR README PYTHON3
set -euo pipefail
cmake_cmd=$1 build=$2 readme=$3 python=$4
. "$(dirname "$0")/sandbox.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/km4706-cron.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

# The crontab lines: indented lines of five time fields and a command that
# runs km4706, one of km4706 download and one of km4706 fleet download.
# Each command goes into a file of its own, in the order of the README.
lines=$(grep -E '^    ([0-9*,/-]+ +){5}.*km4706 ' "$readme") ||
    { echo "README.md has no crontab line that runs km4706"; exit 1; }
n=0 single= fleet=
while IFS= read -r line; do
    echo "crontab: $line"
    command=$(sed -E 's/^ *([^ ]+ +){5}//' <<<"$line")
    # cron ends the command at an unescaped % (the rest goes to its input).
    if grep -qE '(^|[^\\])%' <<<"$command"; then
        echo "the line has a % that is not written \\% (cron would cut the command there)"
        exit 1
    fi
    n=$((n + 1))
    printf '%s\n' "${command//\\%/%}" >"$work/line$n"
    if grep -q 'km4706 fleet download' <<<"$command"; then fleet=$n; else single=$n; fi
done <<<"$lines"
[ -n "$single" ] || { echo "README.md has no crontab line of km4706 download"; exit 1; }
[ -n "$fleet" ] || { echo "README.md has no crontab line of km4706 fleet download"; exit 1; }
# Where each line logs: its last 2>> redirect.
log_of() { grep -oE '2>>"\$HOME/[^"]+"' "$work/line$1" | tail -n 1 | sed -E 's/^2>>"\$HOME\/(.*)"$/\1/'; }
sandbox_install "$cmake_cmd" "$build" "$work/dest"
[ -x "$work/dest/usr/bin/km4706" ] || { echo "the install has no km4706"; exit 1; }
home="$work/home"
mkdir -p "$home/.config/km4706-soil"
# The fleet line's recorder: the simulator on COM4.
printf 'greenhouse,COM4,1,9600\n' >"$home/.config/km4706-soil/fleet.set"
sandbox_user "$home"
sandbox_keep "$work"

# In the namespace: the simulator, then each line, then the simulator ends.
# $1 HOME, $2 the folder of the lines, $3 their count; the rest runs a
# program as the test user. The exit codes go into $2/statusN; what line N
# left in ~/soil is moved to ~/soil.N.
inside='home=$1 lines=$2 n=$3
shift 3
cron=(env -i SHELL=/bin/sh HOME="$home" PATH=/usr/bin:/bin "${keep[@]}")
"$@" "${cron[@]}" /usr/bin/km4706-sim --records 25 >"$home.sim" 2>&1 &
sim=$!
for _ in $(seq 300); do
    grep -q " as COM4" "$home.sim" && break
    kill -0 $sim 2>/dev/null || break
    sleep 0.1
done
grep -q " as COM4" "$home.sim" || { cat "$home.sim"; exit 1; }
for k in $(seq "$n"); do
    status=0
    "$@" "${cron[@]}" /bin/sh -c "$(cat "$lines/line$k")" || status=$?
    echo $status >"$lines/status$k"
    # The next line meets no ~/soil either.
    if [ -e "$home/soil" ]; then mv "$home/soil" "$home/soil.$k"; fi
done
kill -TERM $sim
wait $sim || true'
status=0
sandbox_private "$work" "$work/dest/usr/bin" -- \
    bash -c "$(declare -p sandbox_keep | sed 's/sandbox_keep/keep/'); $inside" bash "$home" "$work" "$n" "${sandbox_as[@]}" ||
    status=$?
[ "$status" -eq 77 ] && exit 77
[ "$status" -eq 0 ] || { echo "the simulator did not serve COM4"; exit 1; }
for k in $(seq "$n"); do
    log=$(log_of "$k")
    log="$home/${log/#soil\//soil.$k/}"
    status=$(cat "$work/status$k" 2>/dev/null || echo "no status")
    if [ "$status" != 0 ]; then
        echo "the line $(cat "$work/line$k") exited with $status"
        cat "$log" 2>/dev/null || echo "(and left no log $log)"
        exit 1
    fi
    [ -f "$log" ] || { echo "the line $(cat "$work/line$k") left no log $log"; exit 1; }
    echo "log of line $k:"
    cat "$log"
done
csv=$(ls "$home/soil.$single/"????-??-??.csv 2>/dev/null) || { echo "no dated CSV file in ~/soil: $(ls -A "$home/soil.$single" 2>&1)"; exit 1; }
rows=$(tr -d '\r' <"$csv" | wc -l)
# The header and the 25 records.
[ "$rows" -eq 26 ] || { echo "$csv holds $rows lines, not 26:"; cat "$csv"; exit 1; }
echo "$(basename "$csv"): $rows lines"
archive="$home/.local/share/km4706-soil/archive.sqlite"
[ -f "$archive" ] || { echo "no record archive $archive"; exit 1; }
records=$("$python" -c 'import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
print(c.execute("SELECT count(*) FROM records r JOIN recorders n ON n.id = r.recorder_id"
                " WHERE n.name = ? AND r.channel = 1", ("greenhouse",)).fetchone()[0])' "$archive")
[ "$records" -eq 25 ] || { echo "the archive holds $records records of the fleet's greenhouse, not 25"; exit 1; }
echo "the archive holds the 25 records of the fleet's greenhouse"
