#!/usr/bin/env bash
# The nightly fleet download as a systemd user timer, as the README has it:
# the service and timer that cmake --install puts into share/km4706-soil/,
# copied into ~/.config/systemd/user/ by the README's own lines, pass
# systemd-analyze verify --user (with the installed programs showing in
# /usr/bin, so that the service's program is there); then the service's
# ExecStart line runs as systemd's user manager would run it: in the home
# folder, with no input and only the manager's few variables (env -i HOME
# USER LOGNAME SHELL PATH XDG_RUNTIME_DIR), as the test user, against the
# installed km4706-sim on a pseudo-terminal that the home's ports.set names
# COM4 and a fleet.set of this test's own. It must end with 0 and leave
# every record of that recorder in the home's record archive.
#
# usage: run_fleet_timer.sh CMAKE BUILD_DIR README SYSTEMD_ANALYZE PYTHON3
set -euo pipefail
cmake_cmd=$1 build=$2 readme=$3 analyze=$4 python=$5
. "$(dirname "$0")/sandbox.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/km4706-timer.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
sandbox_install "$cmake_cmd" "$build" "$work/dest"
examples="$work/dest/usr/share/km4706-soil"
for unit in km4706-fleet.service km4706-fleet.timer; do
    [ -s "$examples/$unit" ] || { echo "cmake --install put no $unit into /usr/share/km4706-soil"; exit 1; }
done

# The README's lines that put the units in place (an indented mkdir of
# ~/.config/systemd/user and the cp from /usr/share/km4706-soil/), and the
# one that enables the timer, which needs a user manager this test has not.
setup=$(grep -E '^    (mkdir -p ~/\.config/systemd/user|cp /usr/share/km4706-soil/km4706-fleet)' "$readme" | sed 's/^    //') ||
    { echo "README.md has no lines that copy the units into ~/.config/systemd/user"; exit 1; }
grep -qE '^    systemctl --user enable --now km4706-fleet\.timer$' "$readme" ||
    { echo "README.md does not enable the timer with systemctl --user enable --now km4706-fleet.timer"; exit 1; }
echo "README: $setup" | sed '2,$s/^/        /'
home="$work/home"
mkdir -p "$home/.config/km4706-soil" "$home/run"
chmod 700 "$home/run"
# The install's share/ stands where the package puts it.
(cd "$home" && HOME="$home" sh -e -c "${setup//\/usr\/share\/km4706-soil/$examples}")
units="$home/.config/systemd/user"
for unit in km4706-fleet.service km4706-fleet.timer; do
    cmp -s "$examples/$unit" "$units/$unit" || { echo "the README's lines did not copy $unit into $units"; exit 1; }
done
grep -q '^Persistent=true$' "$units/km4706-fleet.timer" || { echo "the timer is not Persistent=true"; exit 1; }
grep -qE '^RandomizedDelaySec=.+' "$units/km4706-fleet.timer" || { echo "the timer has no RandomizedDelaySec"; exit 1; }
exec_line=$(sed -n 's/^ExecStart=//p' "$units/km4706-fleet.service")
[ "$(wc -l <<<"$exec_line")" -eq 1 ] && [ -n "$exec_line" ] || { echo "the service has not one ExecStart line"; exit 1; }
# The line is words alone, as systemd splits them: no quotes, variables or
# specifiers, which a shell would read otherwise.
if grep -qE "[\"'\\\$%;|&<>]" <<<"$exec_line"; then
    echo "ExecStart holds quotes, variables, specifiers or shell syntax: $exec_line"
    exit 1
fi
grep -q 'km4706 fleet download --new' <<<"$exec_line" || { echo "ExecStart does not run km4706 fleet download --new: $exec_line"; exit 1; }
echo "ExecStart: $exec_line"
printf 'greenhouse,COM4,1,9600\n' >"$home/.config/km4706-soil/fleet.set"
sandbox_user "$home"
sandbox_keep "$work"
user=$(id -un)
[ "$(id -u)" -eq 0 ] && user=nobody

# In the namespace: the check of the units, the simulator, the service's
# line, then the simulator ends. $1 HOME, $2 the user, $3 the line,
# $4 systemd-analyze; the rest runs a program as the test user.
inside='home=$1 user=$2 exec_line=$3 analyze=$4
shift 4
manager=(env -i HOME="$home" USER="$user" LOGNAME="$user" SHELL=/bin/sh PATH=/usr/local/bin:/usr/bin:/bin
         XDG_RUNTIME_DIR="$home/run" "${keep[@]}")
"$@" "${manager[@]}" "$analyze" verify --user "$home/.config/systemd/user/km4706-fleet.service" \
    "$home/.config/systemd/user/km4706-fleet.timer" || { echo "systemd-analyze verify --user failed"; exit 1; }
cd "$home"
"$@" "${manager[@]}" /usr/bin/km4706-sim --records 25 >"$home.sim" 2>&1 </dev/null &
sim=$!
for _ in $(seq 300); do
    grep -q " as COM4" "$home.sim" && break
    kill -0 $sim 2>/dev/null || break
    sleep 0.1
done
grep -q " as COM4" "$home.sim" || { cat "$home.sim"; exit 1; }
read -r -a words <<<"$exec_line"
status=0
"$@" "${manager[@]}" "${words[@]}" </dev/null >"$home.out" 2>"$home.err" || status=$?
kill -TERM $sim
wait $sim || true
echo "standard error (the journal):"
cat "$home.err"
exit $status'
status=0
sandbox_private "$work" "$work/dest/usr/bin" -- \
    bash -c "$(declare -p sandbox_keep | sed 's/sandbox_keep/keep/'); $inside" bash "$home" "$user" "$exec_line" "$analyze" \
    "${sandbox_as[@]}" || status=$?
[ "$status" -eq 77 ] && exit 77
[ "$status" -eq 0 ] || { echo "the service's line exited with $status"; exit 1; }
archive="$home/.local/share/km4706-soil/archive.sqlite"
[ -f "$archive" ] || { echo "no record archive $archive"; exit 1; }
records=$("$python" -c 'import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
print(c.execute("SELECT count(*) FROM records r JOIN recorders n ON n.id = r.recorder_id"
                " WHERE n.name = ? AND r.channel = 1", ("greenhouse",)).fetchone()[0])' "$archive")
[ "$records" -eq 25 ] || { echo "the archive holds $records records of greenhouse, not 25"; exit 1; }
echo "the archive holds the 25 records of greenhouse"
