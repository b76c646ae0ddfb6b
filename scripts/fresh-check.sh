#!/usr/bin/env bash
# Tries the project as a new user would on a freshly installed Debian: builds a minimal Debian root
# with debootstrap from this machine's own Debian source, clones this repository (its committed HEAD)
# into that root's /root, which only root may enter, and runs the README's two commands there under
# chroot. Run as root; it takes a while (the chroot installs and builds everything, Wine included).
# Usage: scripts/fresh-check.sh [FOLDER]   (default: a new folder under /var/tmp)
# The root is removed at the end unless NOLKRILM_FRESH_KEEP=1; the output goes to standard output.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if [ "$(id -u)" != 0 ]; then
    echo "fresh-check: run as root (debootstrap, mount and chroot need it)" >&2
    exit 2
fi

if ! command -v debootstrap >/dev/null; then
    echo "Installing: debootstrap"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y --no-install-recommends debootstrap
fi

# The first binary source of the machine's Debian: its mirror, its base suite and its keyring, from
# the one-line format of sources.list or the stanzas of *.sources.
read_source() {
    local file
    if [ -f /etc/apt/sources.list ]; then
        sed -e 's/#.*//' -e 's/\[[^]]*\]//' /etc/apt/sources.list |
            awk '$1 == "deb" && $2 ~ /debian\/?$/ && $3 !~ /-/ { print $2, $3, ""; exit }'
    fi
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk '
            function flush() {
                if (types ~ /(^| )deb( |$)/ && uri ~ /debian\/?$/ && suite != "" && !done) {
                    print uri, suite, keyring; done = 1
                }
                types = ""; uri = ""; suite = ""; keyring = ""
            }
            /^[ \t]*#/ { next }
            /^[ \t]*$/ { flush(); next }
            tolower($1) == "types:" { $1 = ""; types = $0 }
            tolower($1) == "uris:" { uri = $2 }
            tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i !~ /-/) { suite = $i; break } }
            tolower($1) == "signed-by:" { keyring = $2 }
            END { flush() }
        ' "$file"
    done
}
read -r mirror suite keyring < <(read_source | head -1) || true
if [ -z "${mirror:-}" ] || [ -z "${suite:-}" ]; then
    echo "fresh-check: no Debian source in /etc/apt/sources.list or /etc/apt/sources.list.d/*.sources" >&2
    exit 2
fi

target="${1:-}"
if [ -z "$target" ]; then
    target="$(mktemp -d /var/tmp/nolkrilm-fresh-XXXXXX)"
fi
mkdir -p "$target"
target="$(cd "$target" && pwd)"
# It becomes /, which every user must be able to enter (mktemp makes it mode 700).
chmod 0755 "$target"

# Whatever happens, nothing stays mounted; the root is removed only once nothing is.
mounted=()
cleanup() {
    local status=$? point
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        point="${mounted[i]}"
        umount -R "$point" 2>/dev/null || umount -R -l "$point" || true
    done
    if [ "${NOLKRILM_FRESH_KEEP:-0}" != 1 ] && ! grep -q " $target/" /proc/mounts; then
        rm -rf --one-file-system "$target"
    else
        echo "fresh-check: the root stays in $target"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "== debootstrap $suite from $mirror into $target"
options=(--variant=minbase)
[ -n "${keyring:-}" ] && [ -f "$keyring" ] && options+=("--keyring=$keyring")
debootstrap "${options[@]}" "$suite" "$target" "$mirror"
cp /etc/resolv.conf "$target/etc/resolv.conf"

echo "== cloning $(git -C "$root" rev-parse --short HEAD) into $target/root/nolkrilm"
chmod 0700 "$target/root"
git clone --quiet --no-hardlinks "$root" "$target/root/nolkrilm"

mount -t proc proc "$target/proc"
mounted+=("$target/proc")
mount -t sysfs sysfs "$target/sys"
mounted+=("$target/sys")
mount --rbind /dev "$target/dev"
mounted+=("$target/dev")
mount --make-rslave "$target/dev"

in_root() {
    chroot "$target" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        /bin/bash -c "cd /root/nolkrilm && $1"
}
started=$SECONDS
echo "== bash scripts/run-example.sh"
in_root "bash scripts/run-example.sh"
echo "== bash scripts/test.sh"
in_root "bash scripts/test.sh"
echo "== fresh-check passed in $((SECONDS - started))s"
