#!/usr/bin/env bash
# `cmake --install` to the system's prefix /usr/local, as root: afterwards a
# program built with pkg-config finds libquibolink.so.1 without a library
# path, the install having run ldconfig. In a mount namespace of its own, on
# an empty /usr/local and an overlay of /etc (where ldconfig writes its
# cache), so that the machine's own stay untouched.
# Usage: system-prefix.sh BUILD_DIR CONSUMER_SOURCE_DIR WORK_DIR VERSION C_COMPILER
#          [SANITIZER_FLAGS]        (exit status 77: cannot run here)
set -euo pipefail

build_dir=$1 consumer_dir=$2 work=$3 version=$4 cc=$5
read -r -a san_flags <<<"${6:-}"

if [[ "${QUIBO_IN_PRIVATE_MOUNTS:-}" != 1 ]]; then
  if [[ $(id -u) -ne 0 ]] || ! unshare --mount --propagation private true 2>/dev/null; then
    echo "skipped: needs root and a mount namespace"
    exit 77
  fi
  rm -rf -- "$work"
  mkdir -p -- "$work/etc-upper" "$work/etc-work"
  QUIBO_IN_PRIVATE_MOUNTS=1 exec unshare --mount --propagation private "$0" "$@"
fi

mount -t tmpfs tmpfs /usr/local
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$work/etc-upper,workdir=$work/etc-work" /etc
unset LD_LIBRARY_PATH PKG_CONFIG_PATH PKG_CONFIG_LIBDIR

cmake --install "$build_dir" --prefix /usr/local >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; exit 1; }
grep -- "-- Ran ldconfig: programs find libquibolink.so.1 in /usr/local/lib" "$work/install.log"

read -r -a pc_cflags <<<"$(pkg-config --cflags quibolink)"
read -r -a pc_libs <<<"$(pkg-config --libs quibolink)"
"$cc" -std=c11 -Wall -Werror "${san_flags[@]}" -DQUIBO_EXPECTED_VERSION="\"$version\"" \
  "${pc_cflags[@]}" "$consumer_dir/main.c" -o "$work/consumer" "${pc_libs[@]}"
"$work/consumer"
/usr/local/bin/quibolink-sim "$work/consumer" --simulator
