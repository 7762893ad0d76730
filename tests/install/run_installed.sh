#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR, checks what went where, and runs
# tst_installed on the installed programs from a bin/ that the test user
# cannot write.
#
# Root may write anywhere whatever the permission bits say, so as root the
# test runs as the unprivileged user nobody (setpriv, from util-linux, which
# every Debian has); any other user runs it as itself, with bin/ read-only
# either way. tst_installed checks first that bin/ really is not writable
# for it, so a run that could write there fails instead of testing the
# portable layout by mistake.
#
# usage: run_installed.sh CMAKE BUILD_DIR TST_INSTALLED APP_ID
set -euo pipefail
cmake_cmd=$1 build=$2 tester=$3 app_id=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/km4706-install.XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"

DESTDIR="$work/dest" "$cmake_cmd" --install "$build" --prefix /usr >"$work/install.log" ||
    { cat "$work/install.log"; exit 1; }

# What cmake --install puts where: the programs in bin/ (the command-line
# program too when the build has it), and nothing else there.
dest="$work/dest/usr"
programs="km4706-sim km4706-soil"
[ -x "$build/bin/km4706" ] && programs="km4706 $programs"
want=$(printf '%s\n' $programs | sort)
have=$(ls "$dest/bin" | sort)
if [ "$want" != "$have" ]; then
    echo "bin/ holds [$have], expected [$want]"
    exit 1
fi
files="share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml
       share/icons/hicolor/scalable/apps/$app_id.svg"
for size in 16 24 32 48 64 128 256; do
    files="$files share/icons/hicolor/${size}x${size}/apps/$app_id.png"
done
for f in $files; do
    [ -s "$dest/$f" ] || { echo "not installed: /usr/$f"; exit 1; }
done

# The test program runs from the scratch folder: the build tree may lie
# where the user nobody cannot reach.
cp "$tester" "$work/tst_installed"
chmod 755 "$work/tst_installed"
chmod 555 "$dest/bin"
# The same programs in a read-only folder set up with comm.set and
# ModSet.set of its own, as an administrator may hand them out.
preset="$work/preset"
mkdir "$preset"
cp "$dest/bin/"* "$preset/"
printf '4,19200\r\n' >"$preset/comm.set"
printf '5,2,7\r\n' >"$preset/ModSet.set"
chmod 555 "$preset"
mkdir -p "$work/home"
as=()
if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null || { echo "setpriv (util-linux) is needed to run as nobody"; exit 1; }
    chown nobody "$work/home"
    as=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
fi
mkdir -m 700 "$work/home/run"
[ "$(id -u)" -eq 0 ] && chown nobody "$work/home/run"

# A clean environment, but for the sanitizers' settings of a sanitizer build.
# A suppressions file is copied beside the test, where nobody can read it.
keep=()
for v in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
    value=${!v:-}
    [ -n "$value" ] || continue
    if [[ $value =~ (^|:)suppressions=([^:]*) ]]; then
        supp=${BASH_REMATCH[2]}
        cp "$supp" "$work/$v.supp"
        chmod 644 "$work/$v.supp"
        value=${value/suppressions=$supp/suppressions=$work/$v.supp}
    fi
    keep+=("$v=$value")
done
run=("${as[@]}" env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/home/run"
     XDG_CACHE_HOME="$work/home/cache" TMPDIR="$work/home" QT_QPA_PLATFORM=offscreen
     KM4706_INSTALLED_BIN="$dest/bin" KM4706_PRESET_BIN="$preset" "${keep[@]}" "$work/tst_installed")

# The serial ports' lock files (LCK..pts_N, which Qt keeps in /var/lock) go
# into a folder of the test's own, seen only by the programs it starts: a
# window on this machine that ended without removing its lock, as root, must
# not make the installed window find its pty "in use". A private mount
# namespace puts the scratch folder over the machine's lock folder; a user
# who is not root gets one through a user namespace, and runs the test as
# itself inside a second one.
locks=$(readlink -f /var/lock)
mkdir -m 1777 "$work/lock"
chmod 1777 "$work/lock"
bind='mount --bind "$1" "$2" && shift 2 && exec "$@"'
if [ "$(id -u)" -eq 0 ] && unshare --mount true 2>/dev/null; then
    exec_in=(unshare --mount sh -c "$bind" sh "$work/lock" "$locks")
elif unshare --user --map-root-user --mount true 2>/dev/null; then
    exec_in=(unshare --user --map-root-user --mount sh -c "$bind" sh "$work/lock" "$locks"
             unshare --user --map-user="$(id -u)" --map-group="$(id -g)")
else
    echo "note: no mount namespace here; the test shares the machine's lock folder $locks"
    exec_in=()
fi
"${exec_in[@]}" "${run[@]}"
