#!/usr/bin/env bash
# Builds the .deb with cpack into a scratch folder and checks that it
# declares its runtime dependencies and holds the programs and the desktop
# entry.
#
# usage: check_deb.sh CPACK BUILD_DIR APP_ID
set -euo pipefail
cpack_cmd=$1 build=$2 app_id=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/km4706-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$build" && "$cpack_cmd" -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/*.deb)
echo "built $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The libraries found by dpkg-shlibdeps, and what is loaded without linking.
for need in libc6 libqt6core6 libqt6widgets6 libqt6serialport6 libxlsxwriter libzip fonts-noto-cjk \
            qt6-translations-l10n qt6-qpa-plugins libqt6sql6-sqlite; do
    grep -q "\b$need" <<<"$depends" || { echo "Depends lacks $need"; exit 1; }
done

contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/km4706-soil ./usr/bin/km4706-sim ./usr/share/applications/$app_id.desktop \
         ./usr/share/metainfo/$app_id.metainfo.xml ./usr/share/icons/hicolor/48x48/apps/$app_id.png; do
    grep -q " $f\$" <<<"$contents" || { echo "the package lacks $f"; exit 1; }
done
