#!/usr/bin/env bash
# The kiosk's session script: which renderer it gives cage for the GPUs a board or a VM may
# have (a fake sysfs of each), and its one line and status 78 when cage is missing.
# usage: kiosk_session_test.sh SESSION_SCRIPT
set -euo pipefail
session=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "kiosk session test: $*" >&2; exit 1; }

# A cage that says which renderer it was given and what it was to run.
mkdir -p "$work/bin"
cat >"$work/bin/cage" <<'CAGE'
#!/bin/sh
echo "renderer=${WLR_RENDERER:-auto} $*"
CAGE
chmod +x "$work/bin/cage"
printf '#!/bin/sh\n' >"$work/bin/Xwayland"
chmod +x "$work/bin/Xwayland"

# A sysfs with one render node: a GPU of its own ("plain"), a virtio GPU whose features start
# with the given bit, or none at all.
make_sysfs() {
    local sysfs=$work/sysfs-$1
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
    echo "$sysfs"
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
    output=$(env -i PATH="$work/bin:/usr/bin:/bin" WLR_BACKENDS=headless \
        TESSAVIN_KIOSK_SYSFS="$(make_sysfs "$gpu")" "${preset[@]}" sh "$session")
    [ "${output%% *}" = "renderer=$expected" ] ||
        fail "with a $gpu GPU (asked: $asked), cage got ${output%% *}, not renderer=$expected"
    [ "${output#* }" = "-- /bin/sh -c until /usr/bin/tessavin; do sleep 1; done" ] ||
        fail "cage was asked to run: ${output#* }"
done <<<"$cases"

# Without cage: one line that names it, and the status the unit does not restart on.
status=0
message=$(env -i PATH=/nonexistent /bin/sh "$session" 2>&1) || status=$?
[ $status -eq 78 ] || fail "without cage the session ended with $status, not 78"
if [ "$(grep -c . <<<"$message")" -ne 1 ] || ! grep -q 'cage is not installed' <<<"$message"; then
    fail "without cage the session said: $message"
fi
echo "kiosk session test: GLES kept where a GPU draws in 3D, pixman elsewhere; cage's absence named"
