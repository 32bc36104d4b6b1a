#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz targets with clang's libFuzzer (and the address and
# undefined-behaviour sanitizers) and runs each for a bounded time from its
# seed corpus (tests/fuzz/corpus/TARGET, grown in WORK_DIR/corpus/TARGET).
# A target that crashes, leaks or breaks one of its properties fails the run;
# the input that did it is left in WORK_DIR/artifacts and shown.
#
# usage: run_fuzzer.sh SOURCE_ROOT WORK_DIR [SECONDS [TARGET...]]
#   SECONDS  how long each target runs (default 30)
#   TARGET   int_text, profile, spin_edit (default: all three)
set -euo pipefail
root=$1 work=$2 seconds=${3:-30}
shift $(($# < 3 ? $# : 3))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(int_text profile spin_edit)

mkdir -p "$work/artifacts"
work=$(cd "$work" && pwd)
cxx=${FUZZ_CXX:-clang++}
# shellcheck disable=SC2054 # the commas are the sanitizer list's
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$root")

build_int_text() {
    "$cxx" "${flags[@]}" "$root/tests/fuzz/int_text_fuzzer.cpp" \
        "$root/platform/profile/IntText.cpp" -o "$work/int_text_fuzzer"
}

build_profile() {
    "$cxx" "${flags[@]}" "$root/tests/fuzz/profile_fuzzer.cpp" \
        "$root/platform/profile/IntText.cpp" "$root/platform/profile/TIniFile.cpp" \
        -o "$work/profile_fuzzer"
}

build_spin_edit() {
    local qt_modules=(Qt6Widgets Qt6Test)
    local moc
    moc=$(pkg-config --variable=libexecdir Qt6Core)/moc
    "$moc" -f"platform/controls/TSpinEdit.h" "$root/platform/controls/TSpinEdit.h" \
        -o "$work/moc_TSpinEdit.cpp"
    # Qt is built to be linked from position-independent code only.
    # shellcheck disable=SC2046
    "$cxx" "${flags[@]}" -fPIC $(pkg-config --cflags "${qt_modules[@]}") \
        "$root/tests/fuzz/spin_edit_fuzzer.cpp" "$root/platform/controls/TSpinEdit.cpp" \
        "$work/moc_TSpinEdit.cpp" "$root/platform/controls/Beep.cpp" \
        "$root/platform/controls/Bevel.cpp" "$root/platform/profile/IntText.cpp" \
        $(pkg-config --libs "${qt_modules[@]}") -o "$work/spin_edit_fuzzer"
}

passed=0 failed=0
for target in "${targets[@]}"; do
    # Each target's own options. The longest input it takes: a number's
    # text, a profile file, a program of 64 operations with their arguments.
    # The Qt libraries keep allocating caches as inputs run, so a leak check
    # after each input would find theirs on every one and cut the rate to a
    # tenth; the check at the end of the run still looks for ours. The
    # sanitizers' records of Qt's many allocation stacks grow the process by
    # about 1 MB per thousand inputs (the target alone stays flat), which a
    # long run must have room for.
    case $target in
    int_text) options=(-max_len=256) ;;
    profile) options=(-max_len=4096 -dict="$root/tests/fuzz/profile.dict") ;;
    spin_edit) options=(-max_len=512 -detect_leaks=0 -rss_limit_mb=8192) ;;
    *) echo "unknown fuzz target: $target" >&2; exit 2 ;;
    esac
    "build_$target"
    corpus=$work/corpus/$target
    mkdir -p "$corpus"
    for seed in "$root/tests/fuzz/corpus/$target"/*; do
        [ -e "$corpus/$(basename "$seed")" ] || cp "$seed" "$corpus/"
    done
    log=$work/$target.log
    status=0
    # Leaks of the system libraries Qt loads are not ours.
    environment=(QT_QPA_PLATFORM=offscreen
                 LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}")
    (
        cd "$work"
        export "${environment[@]}"
        "./${target}_fuzzer" -max_total_time="$seconds" "${options[@]}" -timeout=20 \
            -print_final_stats=1 -artifact_prefix="$work/artifacts/$target-" "$corpus"
    ) >"$log" 2>&1 || status=$?
    # Coverage and features at the start and the end, and the run's figures.
    echo "== $target (log: $log)"
    grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "$log" || true
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$log" || true
    if [ "$status" -eq 0 ]; then
        passed=$((passed + 1))
    else
        # The report and the input that broke the target.
        tail -n 60 "$log"
        echo "FAILED: $target (exit status $status)"
        grep -o "$work/artifacts/$target-[a-z]*-[0-9a-f]*" "$log" | sort -u |
            while read -r input; do
                echo "input $input (again: cd $work && ${environment[*]} ./${target}_fuzzer ${options[*]} $input):"
                od -An -c "$input" | head -n 20
            done || true
        failed=$((failed + 1))
    fi
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
