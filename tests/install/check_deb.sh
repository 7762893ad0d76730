#!/usr/bin/env bash
# Builds the .deb with cpack into a scratch folder and checks that it
# declares its runtime dependencies and holds the programs, the desktop
# entry, a manual page for each program, the completion of km4706 and the
# example systemd units of its nightly fleet download, the install's marker, and the copyright file (Debian's machine-readable form,
# its licence text the same as LICENSE's) and changelog of its version.
#
# usage: check_deb.sh CPACK BUILD_DIR APP_ID LICENSE
set -euo pipefail
cpack_cmd=$1 build=$2 app_id=$3 license=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/km4706-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$build" && "$cpack_cmd" -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/*.deb)
echo "built $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The libraries found by dpkg-shlibdeps, and what is loaded without linking.
for need in libc6 libqt6core6 libqt6widgets6 libqt6serialport6 libxlsxwriter libzip fonts-noto-cjk \
            qt6-translations-l10n qt6-qpa-plugins libqt6sql6-sqlite libqt6sql6-psql; do
    grep -q "\b$need" <<<"$depends" || { echo "Depends lacks $need"; exit 1; }
done

contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/km4706-soil ./usr/bin/km4706-sim ./usr/share/applications/$app_id.desktop \
         ./usr/share/metainfo/$app_id.metainfo.xml ./usr/share/icons/hicolor/48x48/apps/$app_id.png; do
    grep -q " $f\$" <<<"$contents" || { echo "the package lacks $f"; exit 1; }
done
doc=./usr/share/doc/km4706-soil
for f in ./usr/share/km4706-soil/installed $doc/copyright $doc/changelog.gz; do
    grep -q " $f\$" <<<"$contents" || { echo "the package lacks $f"; exit 1; }
done
# A manual page for each program in bin/, and nothing but pages in man1/.
programs=$(sed -nE 's|.* \./usr/bin/([^/]+)$|\1|p' <<<"$contents" | sort)
pages=$(sed -nE 's|.* \./usr/share/man/man1/([^/]+)\.1\.gz$|\1|p' <<<"$contents" | sort)
others=$(sed -nE 's|.* \./usr/share/man/man1/([^/]+)$|\1|p' <<<"$contents" | grep -v '\.1\.gz$' || true)
[ "$programs" = "$pages" ] && [ -z "$others" ] ||
    { echo "bin/ holds [$(echo $programs)], man1/ [$(echo $pages $others)]"; exit 1; }
if grep -qx km4706 <<<"$programs"; then
    grep -q " ./usr/share/bash-completion/completions/km4706\$" <<<"$contents" ||
        { echo "the package lacks the completion of km4706"; exit 1; }
    for f in km4706-fleet.service km4706-fleet.timer; do
        grep -q " ./usr/share/km4706-soil/$f\$" <<<"$contents" || { echo "the package lacks the example unit $f"; exit 1; }
    done
fi

tree="$work/tree"
dpkg-deb -x "$deb" "$tree"
# The changelog starts with this package's version.
version=$(dpkg-deb -f "$deb" Version)
first=$(gzip -dc "$tree/$doc/changelog.gz" | head -n 1)
[ "$first" = "km4706-soil $version" ] || { echo "changelog.gz begins \"$first\", not \"km4706-soil $version\""; exit 1; }
# The copyright file: the format line, each paragraph's license named by a
# stand-alone License paragraph, and the Expat text the one of LICENSE.
copyright="$tree/$doc/copyright"
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    { echo "copyright: no DEP-5 Format line"; exit 1; }
grep -q '^Files: \*$' "$copyright" || { echo "copyright: no paragraph for Files: *"; exit 1; }
for name in $(sed -nE '/^Files:/,/^$/s/^License: (.+)$/\1/p' "$copyright" | sort -u); do
    grep -q "^License: $name\$" <(awk 'BEGIN{RS=""} !/(^|\n)Files:/' "$copyright") ||
        { echo "copyright: License $name has no paragraph of its own"; exit 1; }
done
sed -n '/^Files: \*$/,/^$/p' "$copyright" | grep -qx 'License: Expat' || { echo "copyright: Files: * is not Expat"; exit 1; }
expat=$(awk 'BEGIN{RS=""} /^License: Expat\n/' "$copyright" | tail -n +2 | sed -E 's/^ //; s/^\.$//')
mit=$(sed -n '/^Permission is hereby granted/,$p' "$license")
[ "$expat" = "$mit" ] || { echo "copyright: the Expat text differs from LICENSE:"; diff <(echo "$mit") <(echo "$expat"); exit 1; }
grep -q "^Copyright: 2026 The km4706-soil developers\$" "$copyright" || { echo "copyright: no holder"; exit 1; }
grep -q "^Copyright (c) 2026 The km4706-soil developers\$" "$license" || { echo "LICENSE: no holder"; exit 1; }
echo "the package holds the programs, their pages, the completion, copyright and changelog.gz"
