#!/usr/bin/env bash
# Installs the program for the current user, without root, following the XDG
# base directories, or removes it again.
#
#   scripts/install.sh                   build in build/ and install
#   scripts/install.sh --build-dir DIR   install what DIR holds (built first)
#   scripts/install.sh --no-build ...    install without building
#   scripts/install.sh --uninstall       remove the program, keep MAIN.DB
#   scripts/install.sh --uninstall --purge   remove MAIN.DB and its backups too
#
# What goes where (DATA is ${XDG_DATA_HOME:-~/.local/share}):
#   DATA/aforizm/                  the program folder: aforizm, aforizm-db, the
#                                  music plugin aforizm-music.so, and MAIN.DB
#                                  beside them (the program looks for it
#                                  there); the sample collection is made only
#                                  when there is no MAIN.DB, an existing one is
#                                  never touched
#   ~/.local/bin/aforizm, aforizm-db   links into the program folder
#   DATA/applications/ru.aforizm.Aforizm.desktop   the menu entry
#   DATA/icons/hicolor/*/apps/ru.aforizm.Aforizm.{png,svg}
#   DATA/metainfo/ru.aforizm.Aforizm.metainfo.xml  AppStream metadata
#   DATA/man/man1/aforizm.1, aforizm-db.1          manual pages (English), and
#   DATA/man/ru/man1/aforizm.1, aforizm-db.1       in Russian; man finds them
#                                  when ~/.local/bin is in PATH and DATA is
#                                  ~/.local/share (man-db looks in ../share/man
#                                  of every PATH folder); otherwise add
#                                  DATA/man to MANPATH
#   DATA/bash-completion/completions/aforizm-db    completion of the tool's
#                                  commands and options (bash-completion reads
#                                  it from there)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
APP_ID=ru.aforizm.Aforizm
ICON_SIZES=(16 22 24 32 48 64 128 256)
# Manual pages: desktop/man/<language>/PAGE -> DATA/man/<language>/man1/PAGE.
MAN_PAGES=(aforizm.1 aforizm-db.1)
MAN_LANGUAGES=("" ru)
PROGRAMS=(aforizm aforizm-db)
# Files of the program folder that belong to the installation; everything
# else there (MAIN.DB above all) is the user's.
PROGRAM_FILES=(aforizm aforizm-db aforizm-music.so velmarin.mid)
# The About window's music player, loaded from beside the program.
MUSIC_PLUGIN=aforizm-music.so
# Debian packages the installed program uses at run time without linking them.
RUNTIME_PACKAGES=(qt6-wayland qt6-translations-l10n)

usage() {
    sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
}

say() { echo "install: $*" >&2; }
fail() {
    say "$*"
    exit 1
}

mode=install
purge=0
build=1
build_dir=$ROOT/build
while (($#)); do
    case $1 in
    --uninstall) mode=uninstall ;;
    --purge) purge=1 ;;
    --no-build) build=0 ;;
    --build-dir)
        (($# >= 2)) || fail "--build-dir needs a folder"
        build_dir=$(realpath -m -- "$2")
        shift
        ;;
    -h | --help)
        usage
        exit 0
        ;;
    *) fail "unknown argument: $1 (see --help)" ;;
    esac
    shift
done
((purge == 0)) || [[ $mode == uninstall ]] || fail "--purge goes with --uninstall"

[[ -n ${HOME:-} && $HOME == /* ]] || fail "HOME is not set to an absolute path"
# Run through sudo, this would leave files owned by root in a user's home,
# which the user could then neither update nor remove.
if [[ $(id -u) -eq 0 && -d $HOME && $(stat -c %u "$HOME") -ne 0 ]]; then
    fail "run this as the user who owns $HOME, not as root (no root is needed)"
fi
# The XDG rule: a value that is unset, empty or not absolute is ignored.
DATA=${XDG_DATA_HOME:-}
[[ $DATA == /* ]] || DATA=$HOME/.local/share
APPDIR=$DATA/aforizm
BINDIR=$HOME/.local/bin
DESKTOP_FILE=$DATA/applications/$APP_ID.desktop
METAINFO_FILE=$DATA/metainfo/$APP_ID.metainfo.xml

COMPLETION_FILE=$DATA/bash-completion/completions/aforizm-db

# The installed manual pages, one a line, with the page in the repository.
man_files() {
    local language page
    for language in "${MAN_LANGUAGES[@]}"; do
        for page in "${MAN_PAGES[@]}"; do
            echo "$DATA/man/${language:+$language/}man1/$page"
        done
    done
}

icon_files() {
    local size
    for size in "${ICON_SIZES[@]}"; do
        echo "$DATA/icons/hicolor/${size}x${size}/apps/$APP_ID.png"
    done
    echo "$DATA/icons/hicolor/scalable/apps/$APP_ID.svg"
}

# A path as one argument of a desktop entry's Exec key: quoted when it holds
# a character the format reserves, with ", `, $ and \ escaped inside the
# quotes; % doubled (field codes); then escaped once more as a string value.
exec_argument() {
    local path=$1 arg
    arg=${path//%/%%}
    case $arg in
    *[[:space:]\"\'\\\<\>~\|\&\;\$\*\?\#\(\)\`]*)
        arg=${arg//\\/\\\\}
        arg=${arg//\"/\\\"}
        arg=${arg//\`/\\\`}
        arg=${arg//\$/\\\$}
        arg="\"$arg\""
        ;;
    esac
    printf '%s' "${arg//\\/\\\\}"
}

# A path as a plain string value (TryExec): backslashes escaped.
string_value() {
    printf '%s' "${1//\\/\\\\}"
}

# Copies a file into place through a temporary name, so that a reader (a
# running program, a desktop watching the folder) never sees half a file.
put() {
    local permissions=$1 source=$2 target=$3
    mkdir -p "$(dirname "$target")"
    install -m "$permissions" "$source" "$target.new.$$"
    mv -f "$target.new.$$" "$target"
}

# Is $1 a link that points into the program folder?
our_link() {
    [[ -L $1 ]] && [[ $(readlink "$1") == "$APPDIR"/* ]]
}

do_install() {
    if ((build)); then
        bash "$ROOT/scripts/setup.sh"
        cmake -G Ninja -S "$ROOT" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
        cmake --build "$build_dir" -j "${AFORIZM_JOBS:-2}" --target "${PROGRAMS[@]}" aforizm-music
    fi
    local program
    for program in "${PROGRAMS[@]}"; do
        [[ -x $build_dir/$program ]] || fail "$build_dir/$program is missing; build it first"
    done
    [[ -f $build_dir/$MUSIC_PLUGIN ]] || fail "$build_dir/$MUSIC_PLUGIN is missing; build it first"
    [[ $APPDIR != *$'\n'* ]] || fail "the install folder's path holds a line break: $APPDIR"
    # What the program needs at run time beyond the libraries it links: on a
    # Wayland desktop, Qt's Wayland plugin (without it the program falls back
    # to X11 through XWayland). setup.sh installs it when building here.
    local package
    for package in "${RUNTIME_PACKAGES[@]}"; do
        if [[ $(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) != installed ]]; then
            say "$package is not installed; install it with: sudo apt-get install $package"
        fi
    done

    # The program folder.
    mkdir -p "$APPDIR"
    for program in "${PROGRAMS[@]}"; do
        put 755 "$build_dir/$program" "$APPDIR/$program"
    done
    put 644 "$build_dir/$MUSIC_PLUGIN" "$APPDIR/$MUSIC_PLUGIN"
    if [[ -f $build_dir/velmarin.mid ]]; then
        put 644 "$build_dir/velmarin.mid" "$APPDIR/velmarin.mid"
    fi

    # The collection: the user's own stays as it is (a link to it as well,
    # even one that points nowhere at the moment).
    if [[ -e $APPDIR/MAIN.DB || -L $APPDIR/MAIN.DB ]]; then
        say "keeping the existing collection $APPDIR/MAIN.DB"
    elif "$APPDIR/aforizm-db" sample "$APPDIR/MAIN.DB" >/dev/null; then
        say "made the sample collection $APPDIR/MAIN.DB"
    else
        say "the sample collection could not be made (is fortunes-ru installed?);" \
            "making an empty catalogue instead"
        "$APPDIR/aforizm-db" create "$APPDIR/MAIN.DB" >/dev/null
    fi

    # Links for the command line. A file of the user's own is left alone.
    mkdir -p "$BINDIR"
    for program in "${PROGRAMS[@]}"; do
        if [[ -e $BINDIR/$program || -L $BINDIR/$program ]] && ! our_link "$BINDIR/$program"; then
            say "not replacing $BINDIR/$program, which is not a link into $APPDIR"
            continue
        fi
        ln -sfn "$APPDIR/$program" "$BINDIR/$program"
    done

    # The menu entry, started by its full path: ~/.local/bin is not always
    # in the PATH of a desktop session.
    local entry
    entry=$(mktemp)
    local exec_value tryexec_value
    exec_value=$(exec_argument "$APPDIR/aforizm")
    tryexec_value=$(string_value "$APPDIR/aforizm")
    while IFS= read -r line; do
        case $line in
        Exec=*) printf 'Exec=%s\n' "$exec_value" ;;
        TryExec=*) printf 'TryExec=%s\n' "$tryexec_value" ;;
        *) printf '%s\n' "$line" ;;
        esac
    done <"$ROOT/desktop/$APP_ID.desktop" >"$entry"
    put 644 "$entry" "$DESKTOP_FILE"
    rm -f "$entry"

    # Icons and AppStream metadata.
    local size
    for size in "${ICON_SIZES[@]}"; do
        put 644 "$ROOT/resources/appicon/aforizm-$size.png" \
            "$DATA/icons/hicolor/${size}x${size}/apps/$APP_ID.png"
    done
    put 644 "$ROOT/resources/appicon/aforizm.svg" "$DATA/icons/hicolor/scalable/apps/$APP_ID.svg"
    put 644 "$ROOT/desktop/$APP_ID.metainfo.xml" "$METAINFO_FILE"

    # Manual pages and the completion of the database tool.
    local language page
    for language in "${MAN_LANGUAGES[@]}"; do
        for page in "${MAN_PAGES[@]}"; do
            put 644 "$ROOT/desktop/man/${language:+$language/}$page" \
                "$DATA/man/${language:+$language/}man1/$page"
        done
    done
    put 644 "$ROOT/desktop/completion/aforizm-db" "$COMPLETION_FILE"

    say "installed in $APPDIR; menu entry $DESKTOP_FILE"
    case ":$PATH:" in
    *":$BINDIR:"*) ;;
    *) say "$BINDIR is not in PATH; start the program from the menu or as $APPDIR/aforizm" ;;
    esac
    if [[ $DATA != "$HOME/.local/share" ]]; then
        say "the manual pages are in $DATA/man; add it to MANPATH for man to find them"
    fi
}

do_uninstall() {
    local program file
    for program in "${PROGRAMS[@]}"; do
        if our_link "$BINDIR/$program"; then
            rm -f "$BINDIR/$program"
        fi
    done
    rm -f "$DESKTOP_FILE" "$METAINFO_FILE"
    while IFS= read -r file; do
        rm -f "$file"
    done < <(icon_files)
    while IFS= read -r file; do
        rm -f "$file"
    done < <(man_files)
    rm -f "$COMPLETION_FILE"
    for file in "${PROGRAM_FILES[@]}"; do
        rm -f "$APPDIR/$file"
    done
    # The lock the running program holds on its collection is no data.
    rm -f "$APPDIR/MAIN.DB.lock"
    if ((purge)); then
        # The collection and SQLite's files beside it (a journal left by a
        # crash belongs to the database, so it goes only with it), and the
        # program's dated backups of it.
        rm -f "$APPDIR/MAIN.DB" "$APPDIR/MAIN.DB-journal" "$APPDIR/MAIN.DB-wal" \
            "$APPDIR/MAIN.DB-shm"
        rm -rf "$APPDIR/backup"
    fi
    if [[ -d $APPDIR ]]; then
        rmdir "$APPDIR" 2>/dev/null || true
    fi
    if [[ -e $APPDIR/MAIN.DB || -L $APPDIR/MAIN.DB ]]; then
        say "removed the program; your collection stays: $APPDIR/MAIN.DB" \
            "(--uninstall --purge removes it too)"
    elif [[ -d $APPDIR ]]; then
        say "removed the program; $APPDIR still holds files of yours"
    else
        say "removed the program"
    fi
}

if [[ $mode == install ]]; then
    do_install
else
    do_uninstall
fi
