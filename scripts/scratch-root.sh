# scratch-root.sh -- sourced by the script that works in a scratch Debian root under one
# folder, $work (fresh-machine.sh). The folder goes with the script, killed
# or not: the exit trap ends what still runs inside a root there, unmounts what the script
# mounted (the array mounted, in the order mounted) and removes the folder, unless something
# is still mounted in it. $scratch_name names the script in its message.
mounted=()
scratch_cleanup() {
    local rc=$? pid i
    # Whatever still runs inside a root was started by the script.
    for pid in $(ls /proc | grep -E '^[0-9]+$'); do
        case $(readlink "/proc/$pid/root" 2>/dev/null) in
        "$work"/*) kill -KILL "$pid" 2>/dev/null || true ;;
        esac
    done
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" 2>/dev/null || true
    done
    # Never remove a tree that still has something mounted in it.
    if grep -qF " $work/" /proc/self/mounts; then
        echo "$scratch_name: mounts remain under $work; not removing it" >&2
    else
        rm -rf --one-file-system "$work"
    fi
    exit "$rc"
}
trap scratch_cleanup EXIT
trap 'exit 130' INT TERM HUP
