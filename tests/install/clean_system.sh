#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package on a clean system: a minimal Debian 12 made with
# debootstrap, the package installed into it with apt-get (which must find
# every dependency the package declares), then the installed program started
# there, once on the offscreen platform and once in a virtual X server of the
# host, whose window must map. Needs root and Debian's package servers; not
# part of ctest because of both.
# usage: clean_system.sh BUILD_DIR WORK_DIR
set -u
build=$1 work=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap and chroot)"
rm -rf "$work" && mkdir -p "$work"
root=$work/root
cleanup() {
    umount "$root/tmp/.X11-unix" "$root/proc" 2>/dev/null
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT

(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null) || fail "cpack"
deb=$(ls "$work"/package/pendulix_*.deb | head -n 1)
debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >"$work/debootstrap.log" 2>&1 ||
    fail "debootstrap (see $work/debootstrap.log)"
cp "$deb" "$root/tmp/" && cp /etc/resolv.conf "$root/etc/"
mount -t proc proc "$root/proc"
chroot "$root" bash -c 'apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q /tmp/pendulix_*.deb' \
    >"$work/install.log" 2>&1 || fail "apt-get install (see $work/install.log)"

start_in_root() { # DISPLAY=... or QT_QPA_PLATFORM=offscreen
    chroot "$root" env -i PATH=/usr/bin:/bin HOME=/tmp/h XDG_CONFIG_HOME=/tmp/h XDG_RUNTIME_DIR=/tmp/h \
        "$1" bash -c 'mkdir -p -m 700 /tmp/h; exec pendulix' >"$work/run.log" 2>&1 &
    app_pid=$!
}
start_in_root QT_QPA_PLATFORM=offscreen
sleep 3
kill -0 "$app_pid" 2>/dev/null || { cat "$work/run.log"; fail "pendulix did not stay up offscreen"; }
kill "$app_pid"

Xvfb :57 -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1
mkdir -p "$root/tmp/.X11-unix" && mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
start_in_root DISPLAY=:57
found=
for _ in $(seq 100); do
    DISPLAY=:57 xdotool search --onlyvisible --name '^Pendulix v1.01$' >/dev/null 2>&1 && { found=1; break; }
    sleep 0.1
done
kill "$app_pid" 2>/dev/null
[ -n "$found" ] || { cat "$work/run.log"; fail "the window did not map"; }
echo "1 passed, 0 failed"
