#!/usr/bin/env bash
# The README's nightly cron line, run as cron runs it: taken from README.md
# itself (so the two cannot drift), its time fields dropped and its "\%"
# made "%", as cron does, and handed to /bin/sh in cron's environment
# (env -i SHELL=/bin/sh HOME=... PATH=/usr/bin:/bin) as the test user, with
# the programs installed from this build showing in /usr/bin and a home that
# has no ~/soil yet. The installed km4706-sim serves COM4 from that home's
# ports.set on a pseudo-terminal of this test alone. The line must end with
# 0, write the day's CSV file with every record, and create its log.
#
# usage: run_cron_line.sh CMAKE BUILD_DIR README
set -euo pipefail
cmake_cmd=$1 build=$2 readme=$3
. "$(dirname "$0")/sandbox.sh"

# The crontab line: an indented line of five time fields and a command that
# runs km4706.
line=$(grep -E '^    ([0-9*,/-]+ +){5}.*km4706 ' "$readme" | head -n 1) ||
    { echo "README.md has no crontab line that runs km4706"; exit 1; }
echo "crontab: $line"
command=$(sed -E 's/^ *([^ ]+ +){5}//' <<<"$line")
# cron ends the command at an unescaped % (the rest goes to its input).
if grep -qE '(^|[^\\])%' <<<"$command"; then
    echo "the line has a % that is not written \\% (cron would cut the command there)"
    exit 1
fi
command=${command//\\%/%}

work=$(mktemp -d "${TMPDIR:-/tmp}/km4706-cron.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
sandbox_install "$cmake_cmd" "$build" "$work/dest"
[ -x "$work/dest/usr/bin/km4706" ] || { echo "the install has no km4706"; exit 1; }
home="$work/home"
mkdir "$home"
sandbox_user "$home"
sandbox_keep "$work"

# In the namespace: the simulator, then the line, then the simulator ends.
# $1 HOME, $2 the command; the rest runs a program as the test user.
inside='home=$1 command=$2
shift 2
cron=(env -i SHELL=/bin/sh HOME="$home" PATH=/usr/bin:/bin "${keep[@]}")
"$@" "${cron[@]}" /usr/bin/km4706-sim --records 25 >"$home.sim" 2>&1 &
sim=$!
for _ in $(seq 300); do
    grep -q " as COM4" "$home.sim" && break
    kill -0 $sim 2>/dev/null || break
    sleep 0.1
done
grep -q " as COM4" "$home.sim" || { cat "$home.sim"; exit 1; }
status=0
"$@" "${cron[@]}" /bin/sh -c "$command" || status=$?
kill -TERM $sim
wait $sim || true
exit $status'
status=0
sandbox_private "$work" "$work/dest/usr/bin" -- \
    bash -c "$(declare -p sandbox_keep | sed 's/sandbox_keep/keep/'); $inside" bash "$home" "$command" "${sandbox_as[@]}" ||
    status=$?
[ "$status" -eq 77 ] && exit 77
log="$home/soil/km4706.log"
if [ "$status" -ne 0 ]; then
    echo "the line exited with $status"
    cat "$log" 2>/dev/null || echo "(and left no log $log)"
    exit 1
fi
[ -f "$log" ] || { echo "the line left no log $log"; exit 1; }
echo "log:"
cat "$log"
csv=$(ls "$home/soil/"????-??-??.csv 2>/dev/null) || { echo "no dated CSV file in $home/soil: $(ls -A "$home/soil")"; exit 1; }
rows=$(tr -d '\r' <"$csv" | wc -l)
# The header and the 25 records.
[ "$rows" -eq 26 ] || { echo "$csv holds $rows lines, not 26:"; cat "$csv"; exit 1; }
echo "$(basename "$csv"): $rows lines"
