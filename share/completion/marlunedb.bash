# Bash completion for marlunedb: its commands, the tables of the directory it works in (-C DIR,
# else the home directory) and the values of its options (formats, units). The commands and
# options are read from the program's own usage text, so they follow the program.

# The usage text of the program as typed.
_marlunedb_usage() {
    "$1" --help 2>&1
}

# The command names: the usage's lines "  NAME ARGUMENTS".
_marlunedb_commands() {
    _marlunedb_usage "$1" | sed -n 's/^  \([a-z][a-z]*\)\( .*\)\{0,1\}$/\1/p' | sort -u
}

# The argument words of one command's usage lines, brackets left out. (The command is compared
# as text: a word typed on the line never becomes part of a pattern.)
_marlunedb_command_words() {
    local line lead="  $2 "
    _marlunedb_usage "$1" | while IFS= read -r line; do
        [ "${line:0:${#lead}}" = "$lead" ] && printf '%s\n' "${line:${#lead}}"
    done | tr -d '[]'
}

# The home directory, as marlune finds it.
_marlunedb_home() {
    if [ -n "${MARLUNE_HOME:-}" ]; then
        printf '%s\n' "$MARLUNE_HOME"
    elif [ -n "${XDG_DATA_HOME:-}" ]; then
        printf '%s\n' "$XDG_DATA_HOME/marlune"
    else
        printf '%s\n' "$HOME/.local/share/marlune"
    fi
}

# The tables of a directory: the base names of its .DB files.
_marlunedb_tables() {
    local file
    for file in "$1"/*.DB "$1"/*.db; do
        [ -f "$file" ] || continue
        file=${file##*/}
        printf '%s\n' "${file%.*}"
    done
}

_marlunedb() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local program=${COMP_WORDS[0]} dir="" at=1 words word
    COMPREPLY=()
    if [ "${COMP_WORDS[1]:-}" = "-C" ]; then
        if [ "$COMP_CWORD" -eq 2 ]; then
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
        fi
        dir=${COMP_WORDS[2]}
        at=3
    fi
    [ -n "$dir" ] || dir=$(_marlunedb_home)

    if [ "$COMP_CWORD" -eq "$at" ]; then
        words=$(_marlunedb_commands "$program")
        [ "$at" -eq 1 ] && words="-C $words"
        mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
        return
    fi

    local command=${COMP_WORDS[at]}
    local -a usage
    read -r -a usage <<<"$(_marlunedb_command_words "$program" "$command" | tr '\n' ' ')"

    # The value of an option: the choices the usage shows after it ("--format gpx|kml|csv").
    if [[ $prev == --* ]]; then
        local i
        for ((i = 0; i + 1 < ${#usage[@]}; i++)); do
            if [ "${usage[i]}" = "$prev" ]; then
                word=${usage[i + 1]}
                if [[ $word == *"|"* ]]; then
                    mapfile -t COMPREPLY < <(compgen -W "${word//|/ }" -- "$cur")
                fi
                return
            fi
        done
    fi

    if [[ $cur == -* ]]; then
        words=$(printf '%s\n' "${usage[@]}" | grep -- '^--' | sort -u)
        mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
        return
    fi

    # The first argument: a table of the directory, or one of the names the usage lists
    # ("sites|harbours|info"); the first word of each of the usage's alternatives says which.
    if [ "$COMP_CWORD" -eq $((at + 1)) ]; then
        words=""
        local first=1
        for word in "${usage[@]}"; do
            if [ "$first" -eq 1 ]; then
                case $word in
                    TABLE | SOURCE) words="$words $(_marlunedb_tables "$dir")" ;;
                    *"|"*) words="$words ${word//|/ }" ;;
                esac
            fi
            first=0
            [ "$word" = "|" ] && first=1
        done
        if [ -n "$words" ]; then
            mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
            return
        fi
    fi

    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

complete -o filenames -F _marlunedb marlunedb
