#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every #include "..." of the program's folders goes where the table "Which
# folder may include which" in README.md lets it: to the including file's own
# folder, or to a folder of its row. The table is read from the README, so
# the rule that is written down is the rule that is checked. A folder of
# C++ sources that the table leaves out is an error too, since nothing would
# check it, and so is a table whose arrows go round.
# usage: layering.sh SOURCE_ROOT
set -u
root=$1
cd "$root" || exit 1

# The table's rows as "folder<TAB>allowed folder ..." with no trailing
# slashes; "nothing" leaves the list empty.
table=$(awk -F'|' '
    /^\| Folder \| May include \|/ { inside = 1; next }
    inside && !/^\|/ { exit }
    inside && /^\|---/ { next }
    inside {
        folder = $2; gsub(/[` ]/, "", folder); sub(/\/$/, "", folder)
        n = split($3, cells, ",")
        allowed = ""
        for (i = 1; i <= n; i++) {
            cell = cells[i]; gsub(/[` ]/, "", cell); sub(/\/$/, "", cell)
            if (cell != "nothing" && cell != "") allowed = allowed " " cell
        }
        print folder "\t" allowed
    }' README.md)
if [ -z "$table" ]; then
    echo "README.md: no table \"| Folder | May include |\" found"
    exit 1
fi

declare -A may
while IFS=$'\t' read -r folder allowed; do
    may[$folder]=$allowed
done <<<"$table"

failures=0
# Arrows point one way: no folder reaches itself through the table.
for folder in "${!may[@]}"; do
    seen=" "
    next=${may[$folder]}
    while [ -n "${next// /}" ]; do
        reached=""
        for to in $next; do
            case $seen in *" $to "*) continue ;; esac
            seen="$seen$to "
            reached="$reached ${may[$to]-}"
        done
        next=$reached
    done
    case $seen in
    *" $folder "*)
        echo "README.md: $folder/ reaches itself through the table: the layers go round"
        failures=$((failures + 1))
        ;;
    esac
done

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    sources=$(git ls-files -- app ui settings sound platform tools | grep -E '\.(h|cpp)$')
else
    sources=$(find app ui settings sound platform tools -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
fi

checked=0
for file in $sources; do
    [ -f "$file" ] || continue
    folder=$(dirname "$file")
    if [ -z "${may[$folder]+set}" ]; then
        echo "$file: its folder $folder/ has no row in README.md's table of which folder may include which"
        failures=$((failures + 1))
        continue
    fi
    checked=$((checked + 1))
    while IFS=: read -r line target; do
        case $target in
        */../* | ../* | ./*)
            echo "$file:$line: #include \"$target\" is spelled relative; include by path from the source root"
            failures=$((failures + 1))
            continue
            ;;
        */*) ;;
        *) continue ;; # a header of its own folder, or one generated for it
        esac
        to=$(dirname "$target")
        [ "$to" = "$folder" ] && continue
        if [ -z "${may[$to]+set}" ]; then
            echo "$file:$line: #include \"$target\": $to/ is not a folder of the program"
            failures=$((failures + 1))
            continue
        fi
        case " ${may[$folder]} " in
        *" $to "*) ;;
        *)
            echo "$file:$line: #include \"$target\": $folder/ may not include $to/"
            failures=$((failures + 1))
            ;;
        esac
    done < <(awk '/^[ \t]*#[ \t]*include[ \t]*"/ {
        target = $0; sub(/^[^"]*"/, "", target); sub(/".*/, "", target); print FNR ":" target }' "$file")
done

[ "$failures" -eq 0 ] || { echo "$failures faults against the layering"; exit 1; }
echo "$checked files' includes within their layers"
