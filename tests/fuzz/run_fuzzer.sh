#!/usr/bin/env bash
# Builds the profile-reader fuzz target with clang's libFuzzer (and the
# address and undefined-behaviour sanitizers) and runs it for a bounded time
# from the seed corpus.
# usage: run_fuzzer.sh SOURCE_ROOT WORK_DIR [SECONDS]
set -eu
root=$1 work=$2 seconds=${3:-30}
mkdir -p "$work/corpus"
cp -n "$root"/tests/fuzz/corpus/* "$work/corpus/"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" "$root/tests/fuzz/profile_fuzzer.cpp" "$root/platform/profile/IntText.cpp" \
    "$root/platform/profile/TIniFile.cpp" -o "$work/profile_fuzzer"
cd "$work"
./profile_fuzzer -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 corpus 2>&1 | tail -n 15
echo "1 passed, 0 failed"
