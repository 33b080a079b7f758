#!/usr/bin/env bash
# The Debian packages as a lab's machine gets them: installed with apt (dpkg,
# and Debian's packages for their dependencies) into a Debian 12 root of its
# own, where a consumer and the examples build from the installed files only
# and run on the simulator, the programs start, the services' user and units
# are there (systemd-analyze), and a purge leaves nothing behind (in-root.sh
# does the checks).
# The root is made once by debootstrap and kept in WORK_DIR/base (the
# downloaded packages in WORK_DIR/cache); each run takes a fresh overlay of it,
# in a mount and PID namespace of its own. Needs root and Debian's mirror.
# Usage: check-debs.sh DEB_DIR WORK_DIR [VERSION]   (default: the version of
#        the build in DEB_DIR, build/debs)
set -euo pipefail

deb_dir=$(realpath "$1") work=$2
version=${3:-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$deb_dir/CMakeCache.txt" 2>/dev/null)}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
mirror=${QUIBO_DEBIAN_MIRROR:-http://deb.debian.org/debian}
mkdir -p -- "$work"
work=$(realpath "$work")
base=$work/base

if [[ "${QUIBO_IN_PRIVATE_MOUNTS:-}" != 1 ]]; then
  [[ $(id -u) -eq 0 ]] || { echo "check-debs: needs root (debootstrap, chroot)" >&2; exit 1; }
  debs=("$deb_dir"/*_"$version"_*.deb)
  [[ ${#debs[@]} -eq 4 && -e "${debs[0]}" ]] ||
    { echo "check-debs: want the 4 packages of version $version in $deb_dir" >&2; exit 1; }
  # What the root has besides the minimal base: made anew when this changes.
  tools=gcc,libc6-dev,make,pkg-config,cmake,systemd
  if [[ "$(cat "$base/.complete" 2>/dev/null)" != "$tools" ]]; then
    echo "== a Debian 12 root with $tools (once)"
    rm -rf -- "$base"
    mkdir -p -- "$work/cache"
    started=$SECONDS
    debootstrap --variant=minbase --include="$tools" \
      --cache-dir="$work/cache" bookworm "$base" "$mirror" >"$work/debootstrap.log" 2>&1 ||
      { tail -20 "$work/debootstrap.log"; echo "check-debs: debootstrap failed" >&2; exit 1; }
    printf 'deb %s bookworm main\ndeb %s bookworm-updates main\ndeb %s-security bookworm-security main\n' \
      "$mirror" "$mirror" "$mirror" >"$base/etc/apt/sources.list"
    chroot "$base" apt-get clean
    echo "$tools" >"$base/.complete"
    echo "made in $((SECONDS - started)) s"
  fi
  QUIBO_IN_PRIVATE_MOUNTS=1 exec unshare --mount --propagation private --pid --fork "$0" "$@"
fi

# A fresh root: an overlay of the kept one, gone with this namespace.
root=$work/root
rm -rf -- "$work/upper" "$work/overlay-work"
mkdir -p -- "$root" "$work/upper" "$work/overlay-work"
mount -t overlay overlay -o "lowerdir=$base,upperdir=$work/upper,workdir=$work/overlay-work" "$root"
mount -t proc proc "$root/proc"
mount --bind "$work/cache" "$root/var/cache/apt/archives"
cp /etc/resolv.conf /etc/hosts "$root/etc/"
mkdir -p "$root/tmp/check/debs"
cp -- "$deb_dir"/*_"$version"_*.deb "$root/tmp/check/debs/"
cp -- "$here/in-root.sh" "$source_dir/tests/consumer/project/main.c" \
  "$source_dir/tests/consumer/project/CMakeLists.txt" "$source_dir/tests/install/check-doc-links.py" \
  "$source_dir/tests/install/check-units.sh" \
  "$root/tmp/check/"
mkdir -p "$root/tmp/check/consumer"
mv "$root/tmp/check/main.c" "$root/tmp/check/CMakeLists.txt" "$root/tmp/check/consumer/"

chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive /bin/bash /tmp/check/in-root.sh /tmp/check "$version"

