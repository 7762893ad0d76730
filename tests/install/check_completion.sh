#!/usr/bin/env bash
# The bash completion of km4706 against the program's own help: it offers
# the commands that km4706 --help lists and no other, every option that the
# help lists (each with the command it belongs to, the global ones with
# every command), and the values of --format and --baud.
#
# usage: check_completion.sh COMPLETION KM4706
set -euo pipefail
completion=$1 program=$2
. "$completion"
help=$("$program" --help)

# The words offered for the command line "$@" (the last word is the one
# being completed).
offered() {
    COMP_WORDS=(km4706 "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _km4706
    printf '%s\n' "${COMPREPLY[@]}" | sort -u
}
fail=0
same() {
    if [ "$2" != "$3" ]; then
        echo "$1: offered [$(echo $2)], expected [$(echo $3)]"
        fail=1
    fi
}

commands=$(sed -n '/^Commands:/,/^$/p' <<<"$help" | sed -nE 's/^  ([a-z]+)( .*)?$/\1/p' | sort -u)
[ -n "$commands" ] || { echo "no commands found in km4706 --help"; exit 1; }
same "km4706 <Tab>" "$(offered '')" "$commands"
same "km4706 dow<Tab>" "$(offered dow)" download
same "km4706 --json <Tab>" "$(offered --json '')" "$commands"

# Every option of the help's list, offered after one command or another.
options=$(sed -n '/^Options:/,/^$/p' <<<"$help" | grep -oE '^  (-[a-z], )?--[a-z-]+' | grep -oE -- '--[a-z-]+' | sort -u)
[ -n "$options" ] || { echo "no options found in km4706 --help"; exit 1; }
all=$( (offered --; for c in $commands; do offered "$c" --; done) | grep -- '^--' | sort -u)
same "the options over all commands" "$all" "$options"
# Each command's own options (the help says "download, decode: ...").
for c in $commands; do
    own=$(sed -n '/^Options:/,/^$/p' <<<"$help" | grep -E "^  --[a-z-]+( <[^>]*>)? +[a-z, ]*\b$c\b[a-z, ]*:" |
          grep -oE -- '^  --[a-z-]+' | tr -d ' ' | sort -u || true)
    for o in $own; do
        grep -qx -- "$o" <<<"$(offered "$c" --)" || { echo "km4706 $c --<Tab> does not offer $o"; fail=1; }
    done
    for o in $(offered "$c" --); do
        if grep -qE "^  $o( <[^>]*>)? +[a-z, ]+:" <<<"$help" && ! grep -qx -- "$o" <<<"$own"; then
            echo "km4706 $c --<Tab> offers $o, an option of another command"
            fail=1
        fi
    done
done

same "--format <Tab>" "$(offered download --format '')" "$(printf '%s\n' csv json txt xlsx)"
same "--baud 9<Tab>" "$(offered info --baud 9)" 9600
same "--port COM2<Tab>" "$(offered info --port COM2)" "$(printf '%s\n' COM2 COM20 COM21 COM22 COM23 COM24 COM25)"
exit $fail
