#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a scratch prefix and checks that everything is where
# the desktop and the help viewer look for it, that the desktop entry and the
# AppStream metadata validate, and that the installed program starts and opens
# its installed help file; then builds the Debian package and checks its
# contents, its dependencies and what lintian says of it.
# usage: check_install.sh BUILD_DIR WORK_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e/lib.sh"
in_xvfb "$0" "$@"
build=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install"
# The menu entry, the metadata and the icon carry one id, the one the window
# gives the compositor.
id=arpa.home.pendulix
for f in bin/pendulix share/pendulix/PENDULIX.HLP share/doc/pendulix/copyright share/man/man1/pendulix.1.gz \
         share/applications/$id.desktop share/metainfo/$id.metainfo.xml share/icons/hicolor/scalable/apps/$id.svg \
         share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/$id.png; do
    [ -s "$prefix/$f" ] || fail "missing $f"
done
file "$prefix/share/icons/hicolor/48x48/apps/$id.png" | grep -q "48 x 48" || fail "48 px icon is not 48 px"
desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop entry"
grep -qx "Icon=$id" "$prefix/share/applications/$id.desktop" || fail "the desktop entry names another icon"
grep -q "<id>$id</id>" "$prefix/share/metainfo/$id.metainfo.xml" || fail "the metadata has another id"
grep -q ">$id.desktop</launchable>" "$prefix/share/metainfo/$id.metainfo.xml" ||
    fail "the metadata launches another desktop entry"
appstreamcli validate-tree --pedantic --no-net "$prefix" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log"; fail "the AppStream tree does not validate"; }
grep -q "<project_license>MIT</project_license>" "$prefix/share/metainfo/$id.metainfo.xml" ||
    fail "the metadata does not give the licence"
grep -q "^MIT License" "$prefix/share/doc/pendulix/copyright" || fail "the licence is not installed"
# The manual page renders with no complaint from groff (lintian reads it so).
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/pendulix.1.gz" >"$work/man.txt" 2>"$work/man.log"
[ -s "$work/man.txt" ] && [ ! -s "$work/man.log" ] || { cat "$work/man.log"; fail "the manual page"; }
for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES; do
    grep -q "^$section" "$work/man.txt" || fail "the manual page has no $section"
done
grep -q "PENDULIX.INI" "$work/man.txt" && grep -q "PENDULIX.HLP" "$work/man.txt" ||
    fail "the manual page does not name the settings file and the help file"

# The installed program starts, and F1 opens its help file from
# ../share/pendulix: the viewer's window takes the installed file's title. The
# desktop's data folders are empty ones, so that no other copy can stand in
# for it; a file it cannot find, the viewer reports in a box of its own.
home=$work/home && mkdir -p "$home/run" "$home/data" && chmod 700 "$home/run"
title=$(sed -n 's:.*<title>\(.*\)</title>.*:\1:p' "$prefix/share/pendulix/PENDULIX.HLP" | head -n 1)
[ -n "$title" ] || fail "the installed help file has no title"
HOME=$home XDG_CONFIG_HOME=$home XDG_RUNTIME_DIR=$home/run XDG_DATA_HOME=$home/data \
    XDG_DATA_DIRS=$home/data "$prefix/bin/pendulix" >"$work/run.log" 2>&1 &
pid=$!
window=$(wait_for_window "Pendulix v1.01" 20) ||
    { kill "$pid"; cat "$work/run.log"; fail "the installed program did not show its window"; }
# F1 again if the key came before the window was ready for it.
repeat_until 10 'xdotool windowfocus --sync "$window"; xdotool key F1' 'window_shown "$title"'
found=$?
kill -0 "$pid" 2>/dev/null || { cat "$work/run.log"; fail "the installed program did not stay up"; }
kill "$pid"
wait "$pid" 2>/dev/null
[ "$found" -eq 0 ] || { cat "$work/run.log"; fail "F1 did not show the installed help (\"$title\")"; }

# The package. Its maintainer is whoever makes it, so with no name and
# address given cpack stops and says what to set.
(cd "$build" && env -u DEBFULLNAME -u DEBEMAIL -u NAME -u EMAIL cpack -G DEB -B "$work/unsigned" \
    >"$work/unsigned.log" 2>&1) && fail "cpack made a package with no maintainer"
grep -q "set DEBFULLNAME" "$work/unsigned.log" || { cat "$work/unsigned.log"; fail "cpack did not say what to set"; }
# An address under .test, the domain kept for tests: this package goes nowhere.
(cd "$build" && DEBFULLNAME="Pendulix install check" DEBEMAIL="install-check@pendulix.test" \
    cpack -G DEB -B "$work/package" >/dev/null) || fail "cpack"
deb=$(ls "$work"/package/pendulix_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no package"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libqt6widgets6 libqt6gui6 libqt6svg6 libpulse0 libpipewire-0.3-0 fonts-liberation; do
    echo "$depends" | grep -q "$needed" || fail "the package does not depend on $needed"
done
[ "$(echo "$depends" | tr ',' '\n' | grep -c "libqt6svg6")" -eq 1 ] || fail "libqt6svg6 is listed more than once"
dpkg-deb -f "$deb" Depends Recommends | grep -q "qt6-wayland" || fail "neither Depends nor Recommends names qt6-wayland"
[ "$(dpkg-deb -f "$deb" Maintainer)" = "Pendulix install check <install-check@pendulix.test>" ] ||
    fail "the maintainer is not the packager"
root=$work/root
dpkg-deb -x "$deb" "$root"
for f in usr/bin/pendulix usr/share/pendulix/PENDULIX.HLP usr/share/doc/pendulix/copyright \
         usr/share/doc/pendulix/changelog.gz usr/share/man/man1/pendulix.1.gz \
         usr/share/applications/$id.desktop \
         usr/share/icons/hicolor/scalable/apps/$id.svg usr/share/metainfo/$id.metainfo.xml; do
    [ -s "$root/$f" ] || fail "the package lacks $f"
done
zcat "$root/usr/share/doc/pendulix/changelog.gz" | grep -q "^ -- Pendulix install check <install-check@pendulix.test>  " ||
    fail "the changelog is not signed by the packager"
# No placeholder address in anything the package installs, the program's
# own strings included, nor in its control file.
if grep -rIil "example\.\(org\|com\|net\)" "$root" || dpkg-deb -I "$deb" | grep -i "example\."; then
    fail "a placeholder address is installed"
fi
grep -aq "example\.org" "$root/usr/bin/pendulix" && fail "the program carries a placeholder address"
# lintian as Debian's archive runs it: no error and no warning.
command -v lintian >/dev/null || fail "lintian is not installed"
lintian --pedantic -I --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1
status=$?
cat "$work/lintian.log"
if [ "$status" -ne 0 ] || grep -E "^[EW]: " "$work/lintian.log"; then
    fail "lintian has errors or warnings for the package"
fi
echo "1 passed, 0 failed"
