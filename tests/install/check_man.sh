#!/usr/bin/env bash
# Each manual page renders with groff's man macros without a single warning
# (every warning enabled), and names itself in its header and NAME line.
#
# usage: check_man.sh GROFF PAGE...
set -euo pipefail
groff_cmd=$1
shift
fail=0
for page in "$@"; do
    name=$(basename "$page" .1)
    warnings=$("$groff_cmd" -man -ww -z -k "$page" 2>&1) || { echo "$page: groff failed"; fail=1; }
    if [ -n "$warnings" ]; then
        echo "$page:"
        echo "$warnings"
        fail=1
    fi
    header=$(grep -m1 '^\.TH ' "$page" | awk '{print $2, $3}')
    [ "$header" = "$(tr a-z A-Z <<<"$name") 1" ] || { echo "$page: .TH says \"$header\""; fail=1; }
    grep -A1 '^\.SH NAME' "$page" | grep -q "^$name \\\\- " || { echo "$page: the NAME line does not name $name"; fail=1; }
    grep -q '@[A-Z_]*@' "$page" && { echo "$page: an unfilled @...@"; fail=1; }
done
exit $fail
