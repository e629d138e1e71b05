# Shared shell helpers: installing missing Debian packages and starting a private Xvfb.

package_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# Runs a command as root: directly when this is root, else through sudo.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

# Whether warnings are errors (ON or OFF): in CI they are; a newcomer's newer compiler should
# not stop the build.
werror() {
    if [ -n "${CI:-}" ]; then echo ON; else echo OFF; fi
}

# Installs whichever of the named packages are missing, as root or through sudo. A name may be
# "a|b" for a package that is called differently by release: either one will do. Without apt
# and dpkg (another distribution), or with TESSAVIN_NO_INSTALL=1, it says in one line what it
# would have installed and installs nothing: the build's own checks then name what is really
# missing.
ensure_packages() {
    local missing=() wanted name present
    if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
        echo "tessavin: no apt here, so nothing is installed; on Debian this needs: $*" >&2
        return 0
    fi
    for wanted in "$@"; do
        present=no
        for name in ${wanted//|/ }; do
            package_installed "$name" && present=yes
        done
        [ $present = yes ] || missing+=("$wanted")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "${TESSAVIN_NO_INSTALL:-}" = 1 ]; then
        echo "tessavin: TESSAVIN_NO_INSTALL=1, so not installing: ${missing[*]}" >&2
        return 0
    fi
    if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null 2>&1; then
        echo "tessavin: cannot install missing packages (not root, no sudo): ${missing[*]}" >&2
        return 1
    fi
    echo "tessavin: installing ${missing[*]}" >&2
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2 || true
    local chosen=()
    for wanted in "${missing[@]}"; do
        local pick=${wanted%%|*}
        for name in ${wanted//|/ }; do
            if [ -n "$(apt-cache policy "$name" 2>/dev/null | grep 'Candidate: [^(]')" ]; then
                pick=$name
                break
            fi
        done
        chosen+=("$pick")
    done
    if ! as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${chosen[@]}" >&2; then
        # A package whose dependencies the archive cannot meet today (a transition under way
        # in Debian testing): named, with status 77, for the caller to tell from other failures.
        local plan broken
        plan=$(as_root env DEBIAN_FRONTEND=noninteractive apt-get install -s -qq \
            --no-install-recommends "${chosen[@]}" 2>&1 || true)
        broken=$(sed -n 's/^ *\([^ ]*\) : \(Pre-\)\{0,1\}\(Depends\|Breaks\): .*/\1/p' <<<"$plan" |
            sort -u | tr '\n' ' ')
        if [ -n "$broken" ]; then
            echo "tessavin: the archive cannot install ${broken% } now: unmet dependencies" >&2
            return 77
        fi
        echo "tessavin: could not install: ${chosen[*]}" >&2
        return 1
    fi
}

# What building the program needs.
build_packages() {
    echo cmake make g++ libgl-dev libx11-dev libxfixes-dev libxtst-dev libpng-dev libxpm-dev \
        libxrandr-dev libxss-dev libdbus-1-dev pkgconf 'libglut-dev|freeglut3-dev'
}

# Builds the program alone (Release, no tests or benchmarks) in the given folder, quietly.
build_program() {
    local source
    source=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    cmake -S "$source" --preset release -B "$1" >/dev/null
    cmake --build "$1" --parallel "$(nproc)" >/dev/null
}

# What running the program on a virtual display needs.
virtual_display_packages() {
    echo xvfb libgl1-mesa-dri
}

# Starts Xvfb on a free display; sets XVFB_PID and XVFB_DISPLAY. Size as WIDTHxHEIGHTxDEPTH.
start_xvfb() {
    local screen=${1:-1024x768x24} number_file
    number_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$number_file" \
        >/dev/null 2>&1 &
    XVFB_PID=$!
    local tries=0
    while [ ! -s "$number_file" ]; do
        tries=$((tries + 1))
        if [ $tries -gt 100 ] || ! kill -0 "$XVFB_PID" 2>/dev/null; then
            rm -f "$number_file"
            echo "tessavin: Xvfb did not start" >&2
            return 1
        fi
        sleep 0.1
    done
    XVFB_DISPLAY=":$(tr -d '[:space:]' <"$number_file")"
    rm -f "$number_file"
}

stop_xvfb() {
    if [ -n "${XVFB_PID:-}" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=
    fi
}
