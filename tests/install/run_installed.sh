#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR, checks what went where, and runs
# tst_installed on the installed programs from a bin/ that the test user
# cannot write; as root, once more as root itself, for whom every folder is
# writable: an installed program still writes nothing beside itself.
#
# The test user is nobody when root runs this, anyone else runs it as
# themselves (see sandbox.sh), with bin/ read-only either way. tst_installed
# checks first that bin/ really is not writable for that user, so a run that
# could write there fails instead of testing the portable layout by mistake.
#
# usage: run_installed.sh CMAKE BUILD_DIR TST_INSTALLED APP_ID
set -euo pipefail
cmake_cmd=$1 build=$2 tester=$3 app_id=$4
. "$(dirname "$0")/sandbox.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/km4706-install.XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"

sandbox_install "$cmake_cmd" "$build" "$work/dest"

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
       share/icons/hicolor/scalable/apps/$app_id.svg share/km4706-soil/installed"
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
# A clean environment, but for the sanitizers' settings of a sanitizer build.
sandbox_keep "$work"
# tst_installed in a clean environment with the home $1 (the home's
# folders are made here, before the home is handed to the test user).
tests_at() {
    mkdir -p "$1/run"
    chmod 700 "$1/run"
    tests=(env -i PATH="$PATH" HOME="$1" XDG_RUNTIME_DIR="$1/run" XDG_CACHE_HOME="$1/cache" TMPDIR="$1"
           QT_QPA_PLATFORM=offscreen KM4706_INSTALLED_BIN="$dest/bin" KM4706_PRESET_BIN="$preset" "${sandbox_keep[@]}"
           "$work/tst_installed")
}
tests_at "$work/home"
sandbox_user "$work/home"
sandbox_private "$work" -- "${sandbox_as[@]}" "${tests[@]}"
if [ "$(id -u)" -eq 0 ]; then
    echo "once more as root"
    tests_at "$work/root-home"
    sandbox_private "$work" -- "${tests[@]}"
fi
