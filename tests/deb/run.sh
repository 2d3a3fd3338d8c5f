#!/bin/sh
# make test-deb: checks the Debian packages with lintian, installs them with
# apt-get as a user would (which resolves their dependencies), converts the
# sample with each program from /usr/bin and compares the files with those of
# the build the test suite checked, purges the packages and checks that no
# file of theirs is left.
#
#   sh tests/deb/run.sh BUILD DEB_BUILD
#
# apt-get runs as root, or through sudo where that needs no password. The
# packages must not be installed before: the test removes them at the end.
set -eu

if [ $# -ne 2 ]; then
    echo "usage: sh tests/deb/run.sh BUILD DEB_BUILD" >&2
    exit 2
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
deb_build=$(cd "$2" && pwd)
packages="tulve magtopng anytomag"
version=$(make -s --no-print-directory -C "$root" version)

fail() {
    echo "test-deb: FAILED: $*" >&2
    exit 1
}

if [ "$(id -u)" -eq 0 ]; then
    as_root() { "$@"; }
elif command -v sudo > /dev/null 2>&1 && sudo -n true 2> /dev/null; then
    as_root() { sudo "$@"; }
else
    fail "apt-get needs root, or sudo without a password"
fi

installed() {
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2> /dev/null)" = installed ]
}

debs=""
for p in $packages; do
    deb="$deb_build/${p}_${version}_$(dpkg --print-architecture).deb"
    [ -f "$deb" ] || fail "no package $deb (make deb)"
    debs="$debs $deb"
    if installed "$p"; then
        fail "the package $p is installed already; this test would remove it (apt-get purge $p)"
    fi
done

echo "test-deb: lintian"
lintian --fail-on error $debs || fail "lintian reports an error"

# Every path the packages hold that does not exist yet must be gone again
# after the purge.
new_paths=$(mktemp)
work=$(mktemp -d)
purge() {
    as_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=300 $packages > "$work/purge.log" 2>&1
}
trap 'purge || true; rm -rf "$work" "$new_paths"' EXIT INT TERM
for deb in $debs; do
    dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^$'
done | sort -u | while read -r path; do
    [ -e "$path" ] || echo "$path"
done > "$new_paths"
[ -s "$new_paths" ] || fail "the packages hold no file this machine lacks"

echo "test-deb: apt-get install$debs"
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=300 --no-install-recommends $debs \
    > "$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "apt-get install"; }
for p in $packages; do
    installed "$p" || fail "$p is not installed"
    [ "$(dpkg-query -W -f='${Version}' "$p")" = "$version" ] || fail "$p is not version $version"
done

# Each program from /usr/bin against the build's, in a folder of its own
# with a controlled environment: tulve on the sample bitmap, magtopng on its
# MAG file, anytomag on a JPEG photograph.
outputs="tulve.out sample.mag sample.mag.png anytomag.out photo.mag photo.mag.png"
convert() {  # FOLDER TULVE MAGTOPNG ANYTOMAG
    dir=$work/$1
    mkdir "$dir"
    cp "$root/samples/sample.bmp" "$dir/sample.bmp"
    cp "$root/docs/anytomag-photo.jpg" "$dir/photo.jpg"
    (
        cd "$dir" &&
        env -i PATH=/usr/bin:/bin MACHINE=TEST USER=tester TMP=. "$2" sample.bmp sample.mag > tulve.out &&
        env -i PATH=/usr/bin:/bin "$3" sample.mag &&
        env -i PATH=/usr/bin:/bin MACHINE=TEST USER=tester "$4" --pc98 --preview -j 1 photo.jpg > anytomag.out
    ) || fail "a conversion with the programs of $1 failed"
}
convert build "$build/tulve" "$build/magtopng/magtopng" "$build/anytomag/anytomag"
convert installed /usr/bin/tulve /usr/bin/magtopng /usr/bin/anytomag
for f in $outputs; do
    [ -s "$work/installed/$f" ] || fail "/usr/bin's programs wrote no $f"
    cmp "$work/build/$f" "$work/installed/$f" || fail "$f differs from the build's"
done
echo "test-deb: /usr/bin/tulve, magtopng and anytomag convert the sample as the build does"

echo "test-deb: apt-get purge $packages"
purge || { cat "$work/purge.log" >&2; fail "apt-get purge"; }
for p in $packages; do
    dpkg-query -W -f='${db:Status-Status}\n' "$p" 2> /dev/null | grep -qv '^not-installed$' &&
        fail "$p is still known to dpkg after the purge"
done
left=$(while read -r path; do [ -e "$path" ] && echo "$path"; done < "$new_paths" || true)
[ -z "$left" ] || fail "files left after the purge: $left"
echo "test-deb: passed ($(wc -l < "$new_paths") paths installed and removed)"
