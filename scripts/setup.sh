#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets Pendulix up on Debian 12 and then either starts it or runs its tests.
#   scripts/setup.sh run    install what is missing, build, start Pendulix
#   scripts/setup.sh test   install what is missing, build, run every test
set -euo pipefail

mode=${1:-run}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PENDULIX_BUILD_DIR:-$root/build}

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins qt6-wayland
    libpulse-dev libpipewire-0.3-dev libxcb1-dev fonts-liberation fonts-dejavu-core
)
if [ "$mode" = test ]; then
    packages+=(libgtest-dev libgmock-dev libbenchmark-dev libx11-dev libxtst-dev xvfb xauth xdotool xclip x11-utils imagemagick
        pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber pipewire-bin
        clang clang-format libclang-rt-14-dev desktop-file-utils appstream file lintian man-db
        dbus-daemon dbus-bin at-spi2-core python3-pyatspi gir1.2-atspi-2.0 strace weston openbox)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    # Another apt (an unattended upgrade, a software centre) may hold the
    # package database for a while: wait for it rather than fail.
    apt=(apt-get -o DPkg::Lock::Timeout=600)
    "${sudo[@]}" "${apt[@]}" update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}"
fi

tests=OFF
[ "$mode" = test ] && tests=ON
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPENDULIX_TESTS=$tests -DPENDULIX_WERROR=$tests
cmake --build "$build"

case "$mode" in
run)
    exec "$build/app/pendulix"
    ;;
test)
    # Every pass runs, whatever an earlier one found, so that one failing
    # test hides nothing after it; the command fails at the end if any did.
    failed=()
    pass() {
        local name=$1
        shift
        local started=$SECONDS
        echo "== $name"
        if "$@"; then
            echo "== $name: passed in $((SECONDS - started)) s"
        else
            echo "== $name: FAILED in $((SECONDS - started)) s"
            failed+=("$name")
        fi
    }
    pass "tests" ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
    # The audio path under ThreadSanitizer: the UI thread stamping and
    # queueing, the sound thread placing and rendering, the frame map read
    # across them.
    tsan_pass() {
        cmake -S "$root" -B "$build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPENDULIX_TSAN=ON \
            -DPENDULIX_BENCHMARKS=OFF -DPENDULIX_WERROR=ON &&
            cmake --build "$build-tsan" --target pendulix_unit_tests &&
            TSAN_OPTIONS=halt_on_error=1 "$build-tsan/tests/pendulix_unit_tests" \
                --gtest_filter='AudioThreads*:SpeakerRun*:*FrameMap*:SoundClock*:*ExactBeats*:Rewrite*:SpeakerPortBus*'
    }
    pass "ThreadSanitizer" tsan_pass
    # Everything again under AddressSanitizer and UndefinedBehaviorSanitizer.
    asan_pass() {
        cmake -S "$root" -B "$build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPENDULIX_SANITIZE=ON \
            -DPENDULIX_BENCHMARKS=OFF -DPENDULIX_WERROR=ON &&
            cmake --build "$build-asan" &&
            ctest --test-dir "$build-asan" --output-on-failure -j "$(nproc)"
    }
    pass "AddressSanitizer" asan_pass
    if [ ${#failed[@]} -gt 0 ]; then
        echo "failed: ${failed[*]}"
        exit 1
    fi
    echo "all passes passed"
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
