#!/bin/sh
# Writes the Debian changelog of the packages from CHANGELOG.md: one entry
# per release (the Unreleased section left out), its paragraphs and items as
# the entry's items, each group of items ("Added", ...) as an item of its
# own with the group's items below it, rewrapped to 76 columns without the
# Markdown marks.
#
#   sh packaging/debian_changelog.sh CHANGELOG.md "NAME <ADDRESS>" > changelog
set -eu

if [ $# -ne 2 ]; then
    echo "usage: sh packaging/debian_changelog.sh CHANGELOG.md 'NAME <ADDRESS>'" >&2
    exit 2
fi
changelog=$1
maintainer=$2

# Each release as lines "R version date", then "P text" (an item of its own)
# and "G text" (a group's name) and "I text" (an item of the group).
entries=$(awk '
    function flush() { if (text != "") print kind " " text; text = "" }
    /^## \[/ {
        flush()
        release = ($2 != "[Unreleased]")
        if (release) { v = $2; gsub(/[][]/, "", v); print "R " v " " $4 }
        group = 0
        next
    }
    !release { next }
    /^### / { flush(); group = 1; print "G " substr($0, 5); next }
    /^- / { flush(); kind = group ? "I" : "P"; text = substr($0, 3); next }
    /^$/ { flush(); next }
    /^  / && text != "" { sub(/^ +/, ""); text = text " " $0; next }
    { flush(); kind = "P"; text = $0 }
    END { flush() }
' "$changelog" | sed 's/\*\*//g; s/`//g')

first=1
close_entry() {
    [ "$first" = 1 ] && return
    echo
    echo " -- $maintainer  $date"
}
# The loop and the last trailer in one subshell, which holds the date.
echo "$entries" | {
    while read -r kind rest; do
        case $kind in
            R)
                close_entry
                [ "$first" = 1 ] || echo
                first=0
                version=${rest%% *}
                date=$(LC_ALL=C date -u -R -d "${rest#* } 00:00:00 UTC")
                echo "tulve ($version) unstable; urgency=medium"
                echo
                ;;
            P) echo "$rest" | fmt -w 72 | sed '1s/^/  * /; 1!s/^/    /' ;;
            G) echo "  * $rest:" ;;
            I) echo "$rest" | fmt -w 70 | sed '1s/^/    - /; 1!s/^/      /' ;;
        esac
    done
    close_entry
}
