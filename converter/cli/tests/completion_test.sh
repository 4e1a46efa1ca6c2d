#!/usr/bin/env bash
# Sources the bash completion file of varnel-convert in a plain bash and checks what it offers:
# every option of the program's --help, folder names where a folder goes, file names where a file
# goes, both "--option VALUE" and "--option=VALUE", and no option that the line gives already or
# that one it gives excludes. Every failed check is reported; the exit
# status tells whether any failed.
# Usage: completion_test.sh PROGRAM COMPLETION_FILE
set -u
program=$1 completion=$2
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# shellcheck source=/dev/null
source "$completion" || { echo "FAIL: cannot source $completion" >&2; exit 1; }
[[ $(complete -p varnel-convert) == "complete -F _varnel_convert varnel-convert" ]] ||
    fail "varnel-convert is not completed by _varnel_convert: $(complete -p varnel-convert)"
complete -p varnel-convert.exe >/dev/null 2>&1 || fail "varnel-convert.exe is not completed"

# What completing the last of WORDS offers, one a line, sorted.
offered() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _varnel_convert
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
}
expect() {
    local expected=$1
    shift
    local got
    got=$(offered "$@")
    [[ $got == "$expected" ]] || fail "completing '$*' offered [$(echo $got)], expected [$(echo $expected)]"
}

# Every long option that --help names is offered after "--", and the options of the run's
# other modes as well.
all=$(offered varnel-convert --)
help_options=$("$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
[[ -n $help_options ]] || fail "$program --help names no option"
for option in $help_options --diff --update --export --force; do
    grep -qxF -- "$option" <<<"$all" || fail "'$option' is not offered after --"
done
expect '--dry-run' varnel-convert --dr
expect $'--export' varnel-convert --quiet --exp
expect '--quiet' varnel-convert --q
expect '' varnel-convert --json nothing

# No option that is given already, in either form, or that one given excludes; values are no
# options.
sorted() { printf '%s\n' "$@" | sort; }
expect "$(sorted --help --items --json --progress --quiet --settings --version)" varnel-convert --diff --
expect "$(sorted -h --help -i --items --json --progress -q --quiet -s --settings --version)" \
    varnel-convert --diff -
expect "$(sorted --diff --dry-run --export --force --help --json --list --progress --quiet \
    --settings --update --version)" varnel-convert -i X --
expect "$(sorted -h --help --dry-run --json --progress -q --quiet -s --settings --version)" \
    varnel-convert --items=X --update -
expect '' varnel-convert --items = X --it
expect '' varnel-convert -s FILE --s
expect '--items' varnel-convert -s FILE --it
expect '' varnel-convert --export DIR --d
expect '--force' varnel-convert --export DIR --f
expect '' varnel-convert --dry-run --f
expect '' varnel-convert --list --up
expect '' varnel-convert -q --pro
expect '' varnel-convert --progress --q
expect '' varnel-convert --json --json
expect '' varnel-convert --help -

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir -p buy_furni backup "with blank" local/settings
touch notes.txt local/settings/configuration.ini

expect $'backup\nbuy_furni\nlocal\nwith blank' varnel-convert --export ''
expect $'backup\nbuy_furni' varnel-convert --items b
expect $'backup\nbuy_furni' varnel-convert -i b
expect 'with blank' varnel-convert --force --export wi
expect $'backup\nbuy_furni' varnel-convert --items=b
expect $'backup\nbuy_furni' varnel-convert --export = b
expect 'notes.txt' varnel-convert --settings n
expect 'local/settings/configuration.ini' varnel-convert -s local/settings/c
expect 'local/settings' varnel-convert --settings=local/s

[ "$failures" -eq 0 ] && echo "completion: all checks passed"
exit $((failures > 0))
