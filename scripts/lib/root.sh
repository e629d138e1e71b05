# shellcheck shell=bash
# Debian roots for tests: a base made once with mmdebstrap and kept, unpacked fresh for each
# run with the host's /proc, /dev and /sys and a kept apt archive mounted in; and the kernel's
# emulator for a root of another architecture. Needs root.

# Where a root sees a folder of this machine's that it is given to read (share_into_root).
ROOT_SHARE=src/share
# The mounts a root gets, innermost first, as they are undone; the last is the root itself.
ROOT_MOUNTS="$ROOT_SHARE var/cache/apt/archives sys dev proc ."

# Whether apt here takes a Release file past its Valid-Until, as a test root of Debian testing
# is set to (test-in-root); a root made from here must then take it too. The value is asked
# for alone, since a grep that ends early breaks apt-config's pipe, which pipefail counts.
apt_accepts_expired() {
    local check=
    eval "$(apt-config shell check Acquire::Check-Valid-Until/b 2>/dev/null)"
    [ "$check" = false ]
}

# Makes BASE (a root as a tarball) once from SUITE and the given sources; kept with its package
# lists. The root is mmdebstrap's apt variant for this machine's architecture, or ROOT_VARIANT
# for ROOT_ARCH, with the packages in ROOT_INCLUDE (comma-separated) as well; ROOT_HOOK, a
# shell command given the root's folder as $1, runs once its essential packages are in. With
# ROOT_ACCEPTS_EXPIRED=yes, or where apt here already does, the root takes a Release file past
# its Valid-Until.
# usage: make_base_root BASE SUITE SOURCE...
make_base_root() {
    local base=$1 suite=$2 options=(--variant="${ROOT_VARIANT:-apt}")
    shift 2
    [ -f "$base" ] && return 0
    [ -z "${ROOT_ARCH:-}" ] || options+=(--architectures="$ROOT_ARCH")
    [ -z "${ROOT_INCLUDE:-}" ] || options+=(--include="$ROOT_INCLUDE")
    [ -z "${ROOT_HOOK:-}" ] || options+=(--essential-hook="$ROOT_HOOK")
    if [ "${ROOT_ACCEPTS_EXPIRED:-}" = yes ] || apt_accepts_expired; then
        # Debian testing's Release is valid for a week, and a mirror's copy of it can be
        # older: the throwaway root accepts it, and keeps the setting for what it makes.
        options+=(--aptopt='Acquire::Check-Valid-Until "false"')
    fi
    # mmdebstrap tells the output's format by its ending.
    local partial=${base%.tar}.partial.tar log=${base%.tar}.log
    rm -f "$partial"
    # Its --quiet would hide apt's own reason, so the log is kept and apt's errors are shown.
    # apt runs mmdebstrap's hook through dash, which takes only one-digit descriptors
    # (`cat >&11` is "Bad fd number"): the caller's open descriptors (ctest's, a lock's) are
    # closed for it, so that its pipe gets a low one. It runs in a session of its own: where
    # writing its tarball fails, it sends SIGHUP to its whole process group, which would
    # otherwise be the caller's, a whole suite's, every stage and test of it.
    if ! setsid --wait mmdebstrap --skip=cleanup/apt/lists "${options[@]}" "$suite" \
        "$partial" "$@" >"$log" 2>&1 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; then
        grep -E '^(E|W):' "$log" >&2 || tail -n 5 "$log" >&2
        return 1
    fi
    rm -f "$log"
    mv "$partial" "$base"
}

# Unpacks BASE into the empty folder ROOT and mounts what a run needs; apt's downloads go to
# ARCHIVES and stay there. usage: open_root ROOT BASE ARCHIVES
open_root() {
    tar -xf "$2" -C "$1" && mount_root "$1" "$3"
}

# Opens at ROOT a root of BASE in which SETUP has run, as sbuild keeps a chroot with the build's
# tools in it: the first caller runs `SETUP ROOT` in a fresh root of BASE and keeps the result
# in the tarball KEPT, and every later one unpacks KEPT. Callers of one KEPT wait for its first
# under its lock. usage: open_prepared_root ROOT BASE ARCHIVES KEPT SETUP
open_prepared_root() {
    local root=$1 base=$2 archives=$3 kept=$4 setup=$5 made=no
    {
        flock 9
        if [ ! -f "$kept" ]; then
            made=yes
            open_root "$root" "$base" "$archives"
            "$setup" "$root" 9>&- || return
            # Kept without the mounts, which the root then gets again.
            unmount_root "$root" || return
            tar -C "$root" -cf "$kept.partial" . || return
            mv "$kept.partial" "$kept"
            mount_root "$root" "$archives" || return
        fi
    } 9>"$kept.lock" || return
    [ $made = yes ] || open_root "$root" "$kept" "$archives"
}

# Mounts into the unpacked ROOT what a run needs; apt's downloads go to ARCHIVES.
# usage: mount_root ROOT ARCHIVES
mount_root() {
    local root=$1 archives=$2
    # A chain, so that it fails as a whole where its caller tests it.
    # The root is a mount of its own, private, as a machine's / is: a test in it that makes a
    # mount namespace of its own can then keep that namespace's mounts to itself (unshare's
    # --propagation private), which it cannot do where / is a mere folder.
    mkdir -p "$archives/partial" &&
        mount --bind "$root" "$root" && mount --make-private "$root" &&
        mount -t proc proc "$root/proc" &&
        mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev" &&
        mount --rbind /sys "$root/sys" && mount --make-rslave "$root/sys" &&
        mount --bind "$archives" "$root/var/cache/apt/archives" || return
    cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    echo 'APT::Keep-Downloaded-Packages "true";' >"$root/etc/apt/apt.conf.d/90tessavin-keep"
}

# Lets the opened ROOT read FOLDER of this machine's, at /$ROOT_SHARE, and not write to it.
# usage: share_into_root ROOT FOLDER
share_into_root() {
    mkdir -p "$1/$ROOT_SHARE" &&
        mount --bind "$2" "$1/$ROOT_SHARE" && mount -o remount,bind,ro "$1/$ROOT_SHARE"
}

# Runs COMMAND in ROOT with a clean environment: the standard PATH, root's HOME and a UTF-8
# locale, then each NAME=VALUE given before the command (a later one wins).
# usage: run_in_root ROOT [NAME=VALUE...] COMMAND...
run_in_root() {
    local where=$1
    shift
    chroot "$where" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root LANG=C.UTF-8 "$@"
}

# Lets the kernel run programs for CPU (aarch64, say) through qemu-user-static's user-mode
# emulator, in roots too: mounts its binfmt_misc table where it is not, and enables the
# emulator's handler. Returns 77 where the table cannot be mounted (a container), 1 where the
# handler does not come. usage: run_foreign_programs CPU
run_foreign_programs() {
    local handlers=/proc/sys/fs/binfmt_misc
    mountpoint -q "$handlers" || mount -t binfmt_misc binfmt_misc "$handlers" 2>/dev/null ||
        return 77
    [ -e "$handlers/qemu-$1" ] || update-binfmts --enable "qemu-$1" >/dev/null 2>&1 || true
    grep -qx enabled "$handlers/qemu-$1" 2>/dev/null
}

# Runs COMMAND while it holds the lock of the roots' kept archive in CACHE_DIR: apt will not
# wait for its archive's lock itself, and the roots that share the archive run side by side.
# usage: with_archive_lock CACHE_DIR COMMAND...
with_archive_lock() {
    local cache_dir=$1
    shift
    mkdir -p "$cache_dir/archives"
    with_lock "$cache_dir/archives/.tessavin-apt.lock" "$@"
}

# Undoes open_root's mounts; fails, saying so, while anything is still mounted in ROOT.
# usage: unmount_root ROOT
unmount_root() {
    local root=$1 mount
    for mount in $ROOT_MOUNTS; do
        if mountpoint -q "$root/$mount"; then
            umount -R "$root/$mount" 2>/dev/null || umount -R -l "$root/$mount"
        fi
    done
    for mount in $ROOT_MOUNTS; do
        if mountpoint -q "$root/$mount"; then
            say "left $root in place: $mount is still mounted"
            return 1
        fi
    done
}

# Ends what still runs in ROOT (a wine server that lingers for seconds after its last program,
# writing its prefix as it goes): TERM, and KILL for what is left some seconds later.
# usage: end_root_processes ROOT
end_root_processes() {
    local root signal waited left=()
    root=$(realpath -- "$1")
    for signal in TERM KILL; do
        for ((waited = 0; waited < 50; waited++)); do
            mapfile -t left < <(find /proc -mindepth 2 -maxdepth 2 -name root -lname "$root" \
                2>/dev/null | cut -d/ -f3)
            [ ${#left[@]} -gt 0 ] || return 0
            [ $waited -gt 0 ] || kill "-$signal" "${left[@]}" 2>/dev/null || true
            sleep 0.2
        done
    done
    say "processes still run in $root: ${left[*]}"
}

# Ends what runs in ROOT, undoes open_root's mounts and removes ROOT; leaves it while anything
# is still mounted there, since /dev and /sys are the host's own. usage: close_root ROOT
close_root() {
    end_root_processes "$1"
    unmount_root "$1" && rm -rf --one-file-system "$1"
}

# Whether RELEASE moves from day to day (testing, unstable) rather than being a fixed archive
# with an updates suite. usage: release_is_rolling RELEASE
release_is_rolling() {
    case $1 in
    testing | unstable | sid) return 0 ;;
    *) return 1 ;;
    esac
}

# Where the base of RELEASE in CACHE_DIR is kept, named by ROOT_VARIANT and ROOT_ARCH.
# usage: base_root_file CACHE_DIR RELEASE
base_root_file() {
    echo "$1/$2-${ROOT_VARIANT:-apt}${ROOT_ARCH:+-$ROOT_ARCH}.tar"
}

# Makes (once) the base root of a Debian RELEASE from this machine's Debian mirror, else
# Debian's own, in CACHE_DIR; sets ROOT_BASE to its tarball, ROOT_CODENAME to the release's
# codename and ROOT_MIRROR to the mirror. ROOT_VARIANT, ROOT_ARCH, ROOT_INCLUDE and ROOT_HOOK
# are make_base_root's; the variant and the architecture name the tarball (base_root_file).
# Returns 77 when the mirror does not offer RELEASE, 2 when it cannot be reached (ROOT_PROBE_ERROR
# then holds apt's own words), 1 when mmdebstrap fails.
# usage: release_base_root CACHE_DIR RELEASE
release_base_root() {
    local cache_dir=$1 release=$2 mirrors probe sources fetched
    mirrors=$(sed -n 's/^URIs: *\(http[^ ]*\/debian\)\/*$/\1/p; s/^deb  *\(\[[^]]*\] *\)\{0,1\}\(http[^ ]*\/debian\)\/* .*/\2/p' \
        /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null || true)
    ROOT_MIRROR=${mirrors%%$'\n'*}
    ROOT_MIRROR=${ROOT_MIRROR:-http://deb.debian.org/debian}
    probe=$(mktemp)
    if ! fetched=$(/usr/lib/apt/apt-helper download-file "$ROOT_MIRROR/dists/$release/InRelease" \
        "$probe" 2>&1); then
        rm -f "$probe"
        # A release the mirror does not have is answered with 404; anything else is the way
        # there failing.
        grep -q ' 404 ' <<<"$fetched" && return 77
        # shellcheck disable=SC2034 # for the caller
        ROOT_PROBE_ERROR=$(grep -m 1 '^E: ' <<<"$fetched" || tail -n 1 <<<"$fetched")
        return 2
    fi
    # shellcheck disable=SC2034 # for the caller
    ROOT_CODENAME=$(sed -n 's/^Codename: *//p' "$probe")
    rm -f "$probe"
    mkdir -p "$cache_dir"
    ROOT_BASE=$(base_root_file "$cache_dir" "$release")
    # A stable release with its updates; its security archive sits beside the main one on
    # Debian's mirrors only, so it is left to the updates suite. Testing has neither.
    sources=("deb $ROOT_MIRROR $release main")
    local expired=yes
    release_is_rolling "$release" || {
        sources+=("deb $ROOT_MIRROR $release-updates main")
        expired=no
    }
    ROOT_ACCEPTS_EXPIRED=$expired make_base_root "$ROOT_BASE" "$release" "${sources[@]}"
}

# release_base_root, while holding that base's lock: the suite's scripts and tests that start
# from the same base run side by side, and the first of them makes it while the others wait.
# usage: shared_base_root CACHE_DIR RELEASE (sets what release_base_root sets)
shared_base_root() {
    local status=0
    mkdir -p "$1"
    {
        flock 9
        release_base_root "$@" || status=$?
    } 9>"$(base_root_file "$@").lock"
    return $status
}

# Makes RELEASE's base root in CACHE_DIR, as shared_base_root does (with the ROOT_* settings it
# takes), or ends the script: with status 77 and the caller's `say` where the mirror does not
# offer the release, and with the caller's `fail` where the mirror cannot be reached or
# mmdebstrap could not make WHAT.
# usage: base_root_or_exit CACHE_DIR RELEASE WHAT
base_root_or_exit() {
    local status=0
    shared_base_root "$1" "$2" || status=$?
    case $status in
    0) ;;
    77) say "skipped: $ROOT_MIRROR does not offer $2"; exit 77 ;;
    2) fail "cannot reach $ROOT_MIRROR for $2: $ROOT_PROBE_ERROR" ;;
    *) fail "mmdebstrap could not make $3 of $2" ;;
    esac
}
