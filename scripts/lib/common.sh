# shellcheck shell=bash
# Shared shell helpers: installing missing Debian packages, building a configuration with its
# log kept, exporting the tree, taking a lock, starting a private Xvfb, the window tests that an
# installed program must pass, and the scripts' messages and scratch folders.

# The source tree these scripts belong to.
TESSAVIN_SOURCE=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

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

# Whether this machine's archive offers PACKAGE (labwc only from Debian 13 on, say).
package_offered() {
    command -v apt-cache >/dev/null 2>&1 &&
        grep -q 'Candidate: [^(]' <<<"$(apt-cache policy "$1" 2>/dev/null)"
}

# Whether packages can be installed here, as root or through sudo, with apt. Where not, says in
# one line what WHAT would have installed and returns 1: without apt and dpkg (another
# distribution), or with TESSAVIN_NO_INSTALL=1, the build's own checks then name what is really
# missing; without root or sudo, that is a failure (status 2).
# usage: can_install WHAT
can_install() {
    if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
        say "no apt here, so nothing is installed; on Debian this needs: $1"
        return 1
    fi
    if [ "${TESSAVIN_NO_INSTALL:-}" = 1 ]; then
        say "TESSAVIN_NO_INSTALL=1, so not installing: $1"
        return 1
    fi
    if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null 2>&1; then
        say "cannot install missing packages (not root, no sudo): $1"
        return 2
    fi
}

# Runs apt-get with ARGUMENTS (install or build-dep, and what they name) as root, after its
# lists are brought up to date, waiting for dpkg's lock. When it fails: lists that could not
# be brought up to date are a failure, in apt's own words; a lock still held is named;
# dependencies that the archive cannot meet today (a transition under way in Debian testing)
# are named, with status 77, for the caller to tell from other failures.
# usage: apt_install ARGUMENT...
apt_install() {
    local holder updated
    holder=$(dpkg_lock_holder)
    [ -z "$holder" ] || say "waiting for dpkg's lock, which $holder holds"
    if ! updated=$(as_root_with_apt env DEBIAN_FRONTEND=noninteractive \
        apt-get "${APT_OPTIONS[@]}" update -qq 2>&1); then
        printf '%s\n' "$updated" >&2
        say "apt-get update failed, so nothing was installed:" \
            "$(grep -m 1 '^[EW]: ' <<<"$updated" || tail -n 1 <<<"$updated")"
        return 1
    fi
    [ -z "$updated" ] || printf '%s\n' "$updated" >&2
    as_root_with_apt env DEBIAN_FRONTEND=noninteractive \
        apt-get "${APT_OPTIONS[@]}" -y -qq --no-install-recommends "$@" >&2 && return 0
    holder=$(dpkg_lock_holder)
    if [ -n "$holder" ]; then
        say "dpkg's lock is still held, by $holder, after ten minutes"
        return 1
    fi
    local plan broken
    plan=$(as_root env DEBIAN_FRONTEND=noninteractive apt-get -s -qq --no-install-recommends \
        "$@" 2>&1 || true)
    broken=$(sed -n 's/^ *\([^ ]*\) : \(Pre-\)\{0,1\}\(Depends\|Breaks\): .*/\1/p' <<<"$plan" |
        sort -u | tr '\n' ' ')
    if [ -n "$broken" ]; then
        say "the archive cannot install ${broken% } now: unmet dependencies"
        return 77
    fi
    say "could not install: ${*:2}"
    return 1
}

# Installs whichever of the named packages are missing. A name may be "a|b" for a package that
# is called differently by release: either one will do.
ensure_packages() {
    local missing=() wanted name present
    for wanted in "$@"; do
        present=no
        for name in ${wanted//|/ }; do
            package_installed "$name" && present=yes
        done
        [ $present = yes ] || missing+=("$wanted")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    # Where nothing can be installed, the build says what is missing; only a refusal fails.
    can_install "${missing[*]}" || return $(($? == 1 ? 0 : 1))
    say "installing ${missing[*]}"
    local chosen=()
    for wanted in "${missing[@]}"; do
        local pick=${wanted%%|*}
        for name in ${wanted//|/ }; do
            if package_offered "$name"; then
                pick=$name
                break
            fi
        done
        chosen+=("$pick")
    done
    apt_install install "${chosen[@]}"
}

# Installs what building the program needs, as the one list of it, debian/control's
# Build-Depends, gives it: apt-get build-dep of this tree, only when dpkg-checkbuilddeps finds
# some missing. OPTIONS are both tools': -a ARCH for a cross build, -P PROFILES (nocheck for
# the program alone). An upstream tarball has no debian/: CMake then names what is missing.
# usage: ensure_build_dependencies [OPTION...]
# shellcheck disable=SC2120 # the options are optional
ensure_build_dependencies() {
    local control=$TESSAVIN_SOURCE/debian/control
    if [ ! -f "$control" ]; then
        say "no debian/control in $TESSAVIN_SOURCE, so its build dependencies are" \
            "not installed"
        return 0
    fi
    ensure_packages dpkg-dev || return
    command -v dpkg-checkbuilddeps >/dev/null 2>&1 || return 0
    dpkg-checkbuilddeps "$@" "$control" >/dev/null 2>&1 && return 0
    can_install "the build dependencies in debian/control" || return $(($? == 1 ? 0 : 1))
    say "installing the build dependencies in debian/control${*:+ ($*)}"
    apt_install build-dep "$@" "$TESSAVIN_SOURCE"
}

# Runs a command as root while no other of these scripts' apt or dpkg runs: the suite's builds
# run side by side, and apt waits for dpkg's lock but not for its lists' or its downloads'.
# usage: as_root_with_apt COMMAND...
as_root_with_apt() {
    as_root flock /var/lib/apt/tessavin.lock "$@"
}

# apt's options for every install: it waits up to ten minutes for dpkg's lock, as another apt
# (unattended-upgrades on a new machine, say) may hold it for a while. No program of another's
# that shows television static comes onto the machine with what the suite installs:
# XScreenSaver's data, which its daemon needs, brings m6502, which shows its programs on an
# emulated analogue television, and dpkg leaves it out.
# shellcheck disable=SC2034 # for the scripts that source this
APT_OPTIONS=(-o DPkg::Lock::Timeout=600)
for excluded in /usr/libexec/xscreensaver/m6502 /usr/share/xscreensaver/config/m6502.xml \
    /usr/share/man/man6/m6502.6.gz; do
    APT_OPTIONS+=(-o "DPkg::Options::=--path-exclude=$excluded")
done
unset excluded

# The process that holds dpkg's lock, as "process PID (COMMAND)"; nothing when none does.
dpkg_lock_holder() {
    local pid command
    read -r pid command < <(lslocks --noheadings --raw --output PID,COMMAND,PATH 2>/dev/null |
        awk '$3 == "/var/lib/dpkg/lock-frontend" { print $1, $2; exit }') || true
    [ -z "${pid:-}" ] || echo "process $pid ($command)"
}

# Runs a command with its output in LOG; when it fails, says so and shows the log's tail, and
# returns its status. The log stays either way.
# usage: run_logged LOG COMMAND...
run_logged() {
    local log=$1 status=0
    shift
    mkdir -p "$(dirname "$log")"
    "$@" >"$log" 2>&1 || status=$?
    if [ $status -ne 0 ]; then
        say "$1 failed (status $status); the end of $log:"
        tail -n 30 "$log" >&2
    fi
    return $status
}

# Configures a preset of this tree in DIR and builds it, quietly, each step's output kept in
# DIR as configure.log and build.log and shown when it fails. Arguments up to "--" go to the
# configure step, those after it to the build (--target, say). Other trees' builds, such as
# freeglut's for Windows, use run_logged directly.
# usage: configure_build PRESET DIR [CMAKE_ARGUMENT...] [-- BUILD_ARGUMENT...]
configure_build() {
    local preset=$1 dir=$2 configure=() build=()
    shift 2
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        configure+=("$1")
        shift
    done
    [ $# -eq 0 ] || shift
    build=("$@")
    run_logged "$dir/configure.log" \
        cmake -S "$TESSAVIN_SOURCE" --preset "$preset" -B "$dir" "${configure[@]}" &&
        run_logged "$dir/build.log" cmake --build "$dir" --parallel "$(nproc)" "${build[@]}"
}

# The cross-built architectures' table, cmake/architectures.txt: the names whose builds are
# BUILDS (all or core), or all of them; and one field of a row (triple, processor, qemu, cpu,
# builds), or nothing with a failure for a name the table lacks.
# usage: cross_architectures [BUILDS]; architecture_field ARCH FIELD
cross_architectures() {
    awk -v builds="${1:-}" '!/^#/ && NF && (builds == "" || $6 == builds) { print $1 }' \
        "$TESSAVIN_SOURCE/cmake/architectures.txt"
}
architecture_field() {
    local column
    case $2 in
    triple) column=2 ;;
    processor) column=3 ;;
    qemu) column=4 ;;
    cpu) column=5 ;;
    builds) column=6 ;;
    *) return 2 ;;
    esac
    awk -v name="$1" -v column=$column '!/^#/ && $1 == name { print $column; found = 1 }
        END { exit !found }' "$TESSAVIN_SOURCE/cmake/architectures.txt"
}

# The architectures a release gives packages of, one a line: this machine's, then the cross
# builds' that are whole programs.
release_architectures() {
    { dpkg --print-architecture; cross_architectures all; } | awk '!seen[$0]++'
}

# Builds the program alone (Release, no tests or benchmarks) in the given folder, quietly.
build_program() {
    configure_build release "$1"
}

# The tree's files as paths from ROOT, each ended by a NUL: in a git checkout, git's own (those
# it tracks, and new ones it does not ignore); elsewhere everything but the build folders. The
# top-level folder LEAVE_OUT, where given, is left out too.
# usage: tree_files ROOT [LEAVE_OUT]
tree_files() {
    local root=$1 leave_out=${2:-}
    if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        (cd "$root" && git ls-files -z --cached --others --exclude-standard -- . \
            ${leave_out:+":!$leave_out"})
    else
        (cd "$root" && find . \( -path ./build -o -path ./dist -o -path ./.git \
            ${leave_out:+-o -path "./$leave_out"} \) -prune -o \( -type f -o -type l \) \
            -printf '%P\0' | sort -z)
    fi
}

# The tree at ROOT as a tar on standard output, the same bytes from the same files: tree_files'
# files (without the top-level folder LEAVE_OUT, where given) in name order, dated EPOCH (seconds
# since 1970), owned by root, with modes that do not follow the umask, under PREFIX/ where given.
# usage: export_tree ROOT EPOCH [PREFIX [LEAVE_OUT]]
export_tree() {
    local root=$1 epoch=$2 prefix=${3:-} leave_out=${4:-}
    tree_files "$root" "$leave_out" | (cd "$root" && tar --null --files-from=- --sort=name \
        --mtime="@$epoch" --owner=0 --group=0 --numeric-owner --mode=u+rw,go+rX,go-w \
        --format=gnu ${prefix:+--transform="s,^,$prefix/,"} -c)
}

# Runs COMMAND, a function too, while it holds the lock of LOCK_FILE (flock's), waiting for it.
# usage: with_lock LOCK_FILE COMMAND...
with_lock() {
    local file=$1
    shift
    (flock 9 && "$@") 9>"$file"
}

# The version that CMakeLists.txt's project() gives, in the tree at ROOT.
# usage: project_version ROOT
project_version() {
    sed -n 's/^project(tessavin VERSION \([0-9.]*\).*/\1/p' "$1/CMakeLists.txt"
}

# The one path that a glob names, or nothing (status 1) when it names none or several.
# usage: only_match PATTERN
only_match() {
    local matches=()
    mapfile -t matches < <(compgen -G "$1" || true)
    [ ${#matches[@]} -eq 1 ] || return 1
    echo "${matches[0]}"
}

# What running the program on a virtual display needs.
# shellcheck disable=SC2034 # for the scripts that source this
VIRTUAL_DISPLAY_PACKAGES=(xvfb libgl1-mesa-dri)

# Starts Xvfb on a free display; sets XVFB_PID and XVFB_DISPLAY, for the caller. Size as
# WIDTHxHEIGHTxDEPTH.
# shellcheck disable=SC2034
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
            say "Xvfb did not start"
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

# The release this machine runs, as the suite names it: its codename, or testing.
# usage: this_release
this_release() {
    # Testing (and unstable) call themselves "codename/sid".
    case $(cat /etc/debian_version 2>/dev/null) in
    */sid) echo testing ;;
    *) (. /etc/os-release && echo "${VERSION_CODENAME:-}") ;;
    esac
}

# Runs the window tests that every installed program must pass against PROGRAM (the program,
# or a launcher of it), with WINDOW_TESTS; fails where they fail, and where the selection no
# longer runs every one of them (a renamed test).
# usage: installed_program_tests PROGRAM WINDOW_TESTS
installed_program_tests() {
    local selected=(RunningProgram.ShowsTheNoiseOfARefreshSeedAndMovesOn
        RunningProgram.IgnoresOtherKeysAndEndsWithZeroOnEscape) output status=0
    output=$(TESSAVIN_PROGRAM=$1 "$2" --gtest_filter="$(IFS=: && echo "${selected[*]}")") ||
        status=$?
    printf '%s\n' "$output"
    [ "$status" -eq 0 ] || return "$status"
    if ! grep -q "^\[==========\] Running ${#selected[@]} tests from" <<<"$output"; then
        say "the window tests' selection did not run its ${#selected[@]} tests"
        return 1
    fi
}

# How the scripts speak: one line after the name the script gave itself with speaks_as (again
# once it knows more, its release say), else "tessavin": say's on stderr, tell's (what a script
# made, for its caller) on stdout. fail ends the script with status 1 after its line;
# usage_error, for arguments the script does not take, prints the script's `usage` and ends it
# with status 2.
# usage: speaks_as NAME; say TEXT...; tell TEXT...; fail TEXT...; usage_error
speaks_as() { TESSAVIN_SPEAKER=$1; }
say() { echo "${TESSAVIN_SPEAKER:-tessavin}: $*" >&2; }
tell() { echo "${TESSAVIN_SPEAKER:-tessavin}: $*"; }
fail() {
    say "$*"
    exit 1
}
# shellcheck disable=SC2154 # each script sets its own usage
usage_error() {
    echo "$usage" >&2
    exit 2
}

# A folder of the script's own for its scratch files, in `work`, removed when the script ends,
# however it ends. A script with more to undo at its end sets a trap of its own that does both.
make_work_folder() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/tessavin-$(basename "$0").XXXXXX")
    trap 'rm -rf --one-file-system "$work"' EXIT
}
