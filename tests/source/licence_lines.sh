#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source file says its licence in an SPDX line among its first three
# lines (after a script's #! line).
# usage: licence_lines.sh SOURCE_ROOT
set -u
root=$1
cd "$root" || exit 1
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    files=$(git ls-files -- '*.cpp' '*.h' '*.sh' '*CMakeLists.txt' '*.cmake' '*.py')
else
    files=$(find . -path ./build -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.sh' \
        -o -name CMakeLists.txt -o -name '*.cmake' -o -name '*.py' \) -print)
fi
missing=0
for f in $files; do
    [ -f "$f" ] || continue
    if ! head -n 3 "$f" | grep -q "SPDX-License-Identifier: MIT"; then
        echo "no licence line: $f"
        missing=$((missing + 1))
    fi
done
[ "$missing" -eq 0 ] || { echo "$missing files without a licence line"; exit 1; }
echo "1 passed, 0 failed"
