#!/usr/bin/env bash
# Runs a command of this checkout on another Debian release: in a root made
# by debootstrap from Debian's packages (build/debian-RELEASE/root, made once,
# minimal), with a copy of the working tree at /src, inside a private mount
# namespace, so that what it mounts goes when the command ends and nothing
# outside the root changes. The command's own scripts install what it needs
# in the root (scripts/deps.sh), as on a fresh machine.
#
#   scripts/in-debian.sh trixie                 scripts/test.sh on Debian 13
#   scripts/in-debian.sh bookworm scripts/run.sh
#   scripts/in-debian.sh other                  the test command on the
#                                               release this machine is not
#                                               (12 and 13 each other's)
#   scripts/in-debian.sh trixie --fresh ...     the root made anew first
#
# Needs root (debootstrap, mount namespaces and chroot) and Debian's mirror,
# or VESK_DEBIAN_MIRROR. Exits with the command's exit code.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usage() { echo "usage: scripts/in-debian.sh RELEASE|other [--fresh] [COMMAND [ARGS...]]" >&2; exit 2; }
[ $# -ge 1 ] || usage
release=$1
shift
if [ "$release" = other ]; then
  case $(. /etc/os-release && echo "${VERSION_CODENAME:-}") in
    bookworm) release=trixie ;;
    trixie) release=bookworm ;;
    *) echo "in-debian: this machine is neither Debian 12 nor 13; name the release" >&2; exit 2 ;;
  esac
fi
case $release in
  bookworm | trixie) ;;
  *) echo "in-debian: the releases the project is tested on are bookworm (12) and trixie (13), not $release" >&2; exit 2 ;;
esac
fresh=""
if [ "${1:-}" = --fresh ]; then fresh=1; shift; fi
[ $# -gt 0 ] || set -- scripts/test.sh

if [ "$(id -u)" -ne 0 ]; then
  echo "in-debian: making and entering a Debian root needs root (debootstrap, a private mount namespace, chroot)." >&2
  echo "in-debian: run it as root, for example: sudo scripts/in-debian.sh $release${*:+ $*}" >&2
  exit 1
fi
for tool in unshare chroot mount; do
  command -v "$tool" >/dev/null || { echo "in-debian: $tool is missing (util-linux, coreutils)" >&2; exit 1; }
done
if ! command -v debootstrap >/dev/null; then
  echo "Installing: debootstrap"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap ||
    { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap; }
fi

mirror=${VESK_DEBIAN_MIRROR:-http://deb.debian.org/debian}
dir=$root/build/debian-$release
target=$dir/root
# A root is complete once debootstrap has finished: a run cut short leaves
# no mark, and the next one starts it again.
if [ -n "$fresh" ] || [ ! -f "$dir/made" ]; then
  rm -rf "$dir"
  mkdir -p "$dir"
  echo "in-debian: making a minimal Debian $release root in $target (debootstrap, from $mirror)"
  # Twice at most, each from a clean root: a download cut short by the
  # mirror is the common cause of a failure.
  for try in 1 2; do
    rm -rf "$target"
    debootstrap --variant=minbase "$release" "$target" "$mirror" >"$dir/debootstrap.log" 2>&1 && break
    tail -20 "$dir/debootstrap.log" >&2
    if [ "$try" -eq 2 ]; then
      echo "in-debian: debootstrap failed twice; its log: $dir/debootstrap.log (df -h: $(df -h "$dir" | awk 'NR == 2 { print $4 }') free there)" >&2
      exit 1
    fi
    echo "in-debian: debootstrap failed; trying once more" >&2
  done
  echo "$mirror" >"$dir/made"
fi

# The working tree as it is, uncommitted changes included, with none of its
# build trees; the root's own earlier build is kept, so a second run builds
# only what changed.
mkdir -p "$target/src"
find "$target/src" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
tar -C "$root" --exclude=./build --exclude='./build-*' --exclude=./.git -cf - . | tar -C "$target/src" -xf -
cp -L /etc/resolv.conf "$target/etc/resolv.conf" 2>/dev/null || true

# The namespace's mounts are its own (private), so they need no unmounting:
# they go with it, whatever ends the command.
quoted=$(printf '%q ' "$@")
echo "in-debian: Debian $release ($target): $*"
exec unshare --mount --propagation private -- /bin/sh -ec '
  target=$1; shift
  mount -t proc proc "$target/proc"
  mount -t sysfs sysfs "$target/sys"
  mount --rbind /dev "$target/dev"
  mount -t tmpfs tmpfs "$target/tmp"
  mount -t tmpfs tmpfs "$target/run"
  exec chroot "$target" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" CI="${CI:-}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    /bin/bash -c "cd /src && exec $0" ' "$quoted" "$target"
