#!/usr/bin/env bash
# Both programs as command-line citizens:
#   --help and --version answer without a display, unknown options are
#   refused with exit status 2, Qt's own options are let through;
#   every manual page renders without a warning from man and groff;
#   the bash completion registers itself and offers exactly the commands
#   that aforizm-db --help lists, and each command's options.
#
#   cli_test.sh SOURCE-DIR PROGRAM TOOL
# Exit status 77 (skipped) when man is missing.
set -uo pipefail

SRC=$1
PROGRAM=$2
TOOL=$3

command -v man >/dev/null 2>&1 || {
    echo "SKIP: man is not installed (scripts/setup.sh installs man-db)"
    exit 77
}

# shellcheck source=tests/support/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
status() { # status EXPECTED COMMAND...: runs COMMAND, compares its exit status
    local expected=$1
    shift
    "$@" >"$WORK/out" 2>"$WORK/err"
    local got=$?
    [[ $got == "$expected" ]] || {
        echo "     exit status $got, expected $expected; stderr: $(head -c 400 "$WORK/err")"
        return 1
    }
}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# --- no display at all ------------------------------------------------------
headless=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LC_ALL=C.UTF-8)
check "aforizm --version without a display" status 0 "${headless[@]}" "$PROGRAM" --version
check "  it names the program and its version" grep -Eq '^aforizm .*[0-9]+\.[0-9]+' "$WORK/out"
check "aforizm --help without a display" status 0 "${headless[@]}" "$PROGRAM" --help
check "  it lists --version" grep -q -- '--version' "$WORK/out"
check "aforizm -h" status 0 "${headless[@]}" "$PROGRAM" -h
check "aforizm --help in Russian under a Russian locale" \
    status 0 env -u DISPLAY -u QT_QPA_PLATFORM LC_ALL=ru_RU.UTF-8 LANG=ru_RU.UTF-8 "$PROGRAM" --help
check "  it is in Russian" grep -q "Использование" "$WORK/out"
check "a Qt option before --version is let through" \
    status 0 "${headless[@]}" "$PROGRAM" -platform offscreen --version
check "aforizm --bogus is refused" status 2 "${headless[@]}" "$PROGRAM" --bogus
check "  with a message naming it" grep -q -- 'bogus' "$WORK/err"
check "  and nothing on standard output" test ! -s "$WORK/out"
check "aforizm-db --version" status 0 "${headless[@]}" "$TOOL" --version
check "  it names the tool" grep -Eq '^aforizm-db [0-9]+\.' "$WORK/out"
check "aforizm-db --help" status 0 "${headless[@]}" "$TOOL" --help
cp "$WORK/out" "$WORK/tool-help"
check "aforizm-db --bogus is refused" status 2 "${headless[@]}" "$TOOL" --bogus

# --- manual pages -----------------------------------------------------------
# A UTF-8 locale, as a reader of the Russian pages has.
for page in "$SRC"/desktop/man/*.1 "$SRC"/desktop/man/ru/*.1; do
    name=${page#"$SRC"/desktop/man/}
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$WORK/page" 2>"$WORK/warnings"
    check "man --warnings -l $name: no warning" test ! -s "$WORK/warnings"
    [[ -s $WORK/warnings ]] && head -5 "$WORK/warnings"
    check "  it renders" grep -q 'aforizm' "$WORK/page"
done

# --- bash completion --------------------------------------------------------
completion=$SRC/desktop/completion/aforizm-db
# complete WORD...: the words offered for the last WORD.
complete_words() {
    bash --norc --noprofile -c '
        source "$1" || exit 1
        shift
        COMP_WORDS=("$@")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _aforizm_db
        printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$completion" "$@"
}
check "sourcing the completion registers it" \
    test "$(bash --norc --noprofile -c 'source "$1" && complete -p aforizm-db' _ "$completion")" \
    = "complete -F _aforizm_db aforizm-db"
# The commands of aforizm-db --help are the lines "  NAME ..." under "Commands:".
help_commands=$(sed -n '/^Commands:/,/^Exit status/p' "$WORK/tool-help" |
    sed -n 's/^  \([a-z][a-z-]*\)\b.*/\1/p' | sort -u)
offered=$(complete_words aforizm-db '' | grep -v '^-')
check "the completion offers exactly the commands of --help" test "$help_commands" = "$offered"
[[ $help_commands == "$offered" ]] || diff <(echo "$help_commands") <(echo "$offered")
check "it completes a started command" test "$(complete_words aforizm-db ex)" = "export"
check "it offers export's formats" \
    test "$(complete_words aforizm-db export x.db --format '' | tr '\n' ' ')" = "csv fortune json text "
check "it offers check's option" \
    test "$(complete_words aforizm-db check x.db --re)" = "--refile"
check "it offers random's options" \
    test "$(complete_words aforizm-db random x.db --d)" = "--day"

if ((failures)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
