#!/bin/sh
# Installs the Debian/Ubuntu packages that a part of the build needs, when
# they are missing. Every make target that needs packages calls this first,
# so the README's two set-up commands work on a fresh machine.
#
#   sh tools/deps.sh GROUP...
#
# Groups (one line each in `packages` below):
#   build       the converter, its tests and the tools: compiler, CMake, GoogleTest
#   companions  magtopng and anytomag: PNG, image decoding and resizing, options,
#               anytomag's palettes (libimagequant)
#   interop     the ImageMagick interoperability test and the benchmark
#   wallpapers  the photographs of the palette benchmark (make bench)
#   windows     the Windows build and its tests under Wine
#   web         the WebAssembly build (dpkg-dev unpacks libimagequant's source
#               package), its page and the browser tests
#   deb         the Debian packages (make deb): dpkg-shlibdeps, dpkg-buildflags
#   deb-check   their check (make test-deb): lintian
#
# Installs with apt-get as root, through sudo otherwise; when neither can be
# used it prints the one command to run and fails.

set -u

packages() {
    case "$1" in
        build)      echo "build-essential cmake pkg-config libgtest-dev" ;;
        companions) echo "libspng-dev libvips-dev libcli11-dev liblcms2-dev libimagequant-dev" ;;
        interop)    echo "imagemagick" ;;
        wallpapers) echo "plasma-workspace-wallpapers lomiri-wallpapers" ;;
        windows)    echo "g++-mingw-w64-x86-64 wine64 zip groff-base" ;;
        web)        echo "emscripten node-acorn chromium npm fonts-ipafont-gothic dpkg-dev" ;;
        deb)        echo "dpkg-dev" ;;
        deb-check)  echo "lintian" ;;
        *) echo "deps: unknown group '$1'" >&2; return 1 ;;
    esac
}

# A package also counts as present when a command of its name is on the PATH:
# npm, for one, comes with other builds of Node.js, which conflict with
# Debian's package.
installed() {
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ] ||
        command -v "$1" > /dev/null 2>&1
}

if [ $# -eq 0 ]; then
    echo "usage: sh tools/deps.sh GROUP..." >&2
    exit 2
fi

# Without dpkg this is not a Debian-like system: trust the machine's own set-up.
command -v dpkg-query > /dev/null 2>&1 || exit 0

missing=""
for group in "$@"; do
    list=$(packages "$group") || exit 2
    for p in $list; do
        installed "$p" || missing="$missing $p"
    done
done
[ -z "$missing" ] && exit 0

cmd="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends$missing"
echo "deps: installing$missing" >&2
if [ "$(id -u)" -eq 0 ]; then
    sh -c "$cmd" >&2 && exit 0
elif command -v sudo > /dev/null 2>&1 && sudo -n true 2> /dev/null; then
    sudo sh -c "$cmd" >&2 && exit 0
fi
echo "deps: these packages are missing:$missing" >&2
echo "deps: install them with:  sudo sh -c '$cmd'" >&2
exit 1
