#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every C++ source is laid out as .clang-format says, by the clang-format
# Debian 12 ships (14): another version lays some constructs out otherwise.
# usage: format.sh SOURCE_ROOT
set -u
root=$1
cd "$root" || exit 1
format=$(command -v clang-format-14 || command -v clang-format) || {
    echo "no clang-format (scripts/setup.sh test installs it)"
    exit 1
}
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
    mapfile -t files < <(find . -path './build*' -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print | sort)
fi
drifting=0
for f in "${files[@]}"; do
    [ -f "$f" ] || continue
    if ! "$format" --dry-run --Werror --ferror-limit=3 "$f" 2>&1 | grep -E "^$f:[0-9]+:[0-9]+: error"; then
        continue
    fi
    drifting=$((drifting + 1))
done
[ "$drifting" -eq 0 ] || { echo "$drifting files drift from .clang-format (clang-format -i FILE lays them out)"; exit 1; }
echo "${#files[@]} files laid out as .clang-format says"
