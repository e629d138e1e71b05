#!/usr/bin/env bash
# The kiosk's session script: which renderer it gives cage for the GPUs a board or a VM may
# have (a fake sysfs of each), its status for each way the program ends, and its one line and
# status 78 when cage is missing.
# usage: kiosk_session_test.sh SESSION_SCRIPT
set -euo pipefail
# shellcheck source=../scripts/lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
session=$1
make_work_folder
speaks_as "kiosk session test"

# A cage that says which renderer it was given and what it was to run, and leaves the ending
# it is told to (PROGRAM_ENDED) where the session's loop would leave it: in its last argument.
mkdir -p "$work/bin"
cat >"$work/bin/cage" <<'CAGE'
#!/bin/sh
echo "renderer=${WLR_RENDERER:-auto} $1 $2 $3" >"$CAGE_SAYS"
for last; do :; done
[ -z "${PROGRAM_ENDED:-}" ] || echo "$PROGRAM_ENDED" >"$last"
CAGE
chmod +x "$work/bin/cage"
printf '#!/bin/sh\n' >"$work/bin/Xwayland"
chmod +x "$work/bin/Xwayland"
session_env=(env -i PATH="$work/bin:/usr/bin:/bin" XDG_RUNTIME_DIR="$work" WLR_BACKENDS=headless
    CAGE_SAYS="$work/cage-says")

# A sysfs with one render node: a GPU of its own ("plain"), a virtio GPU whose features start
# with the given bit, or none at all.
make_sysfs() {
    local sysfs=$work/sysfs-$1
    echo "$sysfs"
    [ ! -d "$sysfs" ] || return 0
    mkdir -p "$sysfs/class/drm"
    case $1 in
    none) ;;
    plain) mkdir -p "$sysfs/devices/gpu" && ln -s ../../devices/gpu "$sysfs/class/drm/renderD128" ;;
    virgl | novirgl)
        mkdir -p "$sysfs/devices/pci/virtio0"
        local bit=0
        [ "$1" = novirgl ] || bit=1
        printf '%s0000000000000000000000000000001011\n' $bit >"$sysfs/devices/pci/virtio0/features"
        mkdir -p "$sysfs/class/drm/renderD128"
        ln -s ../../../devices/pci "$sysfs/class/drm/renderD128/device"
        ;;
    esac
}

# gpu, the renderer asked for beforehand, the renderer cage must get
cases="plain - auto
virgl - auto
novirgl - pixman
none - pixman
none vulkan vulkan"
while read -r gpu asked expected; do
    preset=()
    [ "$asked" = - ] || preset=(WLR_RENDERER="$asked")
    "${session_env[@]}" PROGRAM_ENDED=0 TESSAVIN_KIOSK_SYSFS="$(make_sysfs "$gpu")" \
        "${preset[@]}" sh "$session" || fail "with a $gpu GPU, the session ended with $? after Escape"
    [ "$(cat "$work/cage-says")" = "renderer=$expected -- /bin/sh -c" ] ||
        fail "with a $gpu GPU (asked: $asked), cage said: $(cat "$work/cage-says")"
done <<<"$cases"

# How the program ended, the session's status, and the line it says (- for none): Escape ends
# it with 0; any other ending with 1, for systemd to start the kiosk again.
endings="0 0 -
1 1 tessavin-kiosk: Tessavin ended with status 1
- 1 tessavin-kiosk: cage ended before Tessavin did"
while read -r ended expected line; do
    ending=()
    [ "$ended" = - ] || ending=(PROGRAM_ENDED="$ended")
    status=0
    said=$("${session_env[@]}" TESSAVIN_KIOSK_SYSFS="$(make_sysfs plain)" "${ending[@]}" \
        sh "$session" 2>&1) || status=$?
    [ $status -eq "$expected" ] || fail "with the program's ending $ended, the session ended with $status"
    [ "${said:--}" = "$line" ] || fail "with the program's ending $ended, the session said: $said"
done <<<"$endings"
! compgen -G "$work/tessavin-kiosk.*" >/dev/null || fail "the session left its ending file behind"

# Without cage: one line that names it, and the status the unit does not restart on.
status=0
message=$(env -i PATH=/nonexistent /bin/sh "$session" 2>&1) || status=$?
[ $status -eq 78 ] || fail "without cage the session ended with $status, not 78"
if [ "$(grep -c . <<<"$message")" -ne 1 ] || ! grep -q 'cage is not installed' <<<"$message"; then
    fail "without cage the session said: $message"
fi
tell "GLES kept where a GPU draws in 3D, pixman elsewhere; endings and cage's absence told"
