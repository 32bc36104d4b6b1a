#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a scratch prefix and checks that everything is where
# the desktop and the help viewer look for it, that the desktop entry and the
# AppStream metadata validate, and that the installed program starts and opens
# its installed help file; then builds the Debian package and checks its
# contents and dependencies.
# usage: check_install.sh BUILD_DIR WORK_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e/lib.sh"
in_xvfb "$0" "$@"
build=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install"
for f in bin/pendulix share/pendulix/PENDULIX.HLP share/doc/pendulix/copyright share/applications/pendulix.desktop \
         share/metainfo/pendulix.metainfo.xml share/icons/hicolor/scalable/apps/pendulix.svg \
         share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/pendulix.png; do
    [ -s "$prefix/$f" ] || fail "missing $f"
done
file "$prefix/share/icons/hicolor/48x48/apps/pendulix.png" | grep -q "48 x 48" || fail "48 px icon is not 48 px"
desktop-file-validate "$prefix/share/applications/pendulix.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$prefix/share/metainfo/pendulix.metainfo.xml" >/dev/null || fail "metainfo"
grep -q "<project_license>MIT</project_license>" "$prefix/share/metainfo/pendulix.metainfo.xml" ||
    fail "the metadata does not give the licence"
grep -q "^MIT License" "$prefix/share/doc/pendulix/copyright" || fail "the licence is not installed"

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
xdotool windowfocus --sync "$window"
xdotool key F1
wait_for_window "$title" 10 >/dev/null
found=$?
kill -0 "$pid" 2>/dev/null || { cat "$work/run.log"; fail "the installed program did not stay up"; }
kill "$pid"
wait "$pid" 2>/dev/null
[ "$found" -eq 0 ] || { cat "$work/run.log"; fail "F1 did not show the installed help (\"$title\")"; }

# The package.
(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null) || fail "cpack"
deb=$(ls "$work"/package/pendulix_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no package"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libqt6widgets6 libqt6svg6 libpulse0 qt6-qpa-plugins; do
    echo "$depends" | grep -q "$needed" || fail "the package does not depend on $needed"
done
root=$work/root
dpkg-deb -x "$deb" "$root"
for f in usr/bin/pendulix usr/share/pendulix/PENDULIX.HLP usr/share/doc/pendulix/copyright \
         usr/share/applications/pendulix.desktop \
         usr/share/icons/hicolor/scalable/apps/pendulix.svg usr/share/metainfo/pendulix.metainfo.xml; do
    [ -s "$root/$f" ] || fail "the package lacks $f"
done
echo "1 passed, 0 failed"
