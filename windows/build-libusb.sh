#!/usr/bin/env bash
# Cross-builds libusb-1.0 for 64-bit Windows from Debian's own source package
# and installs it (static, with its .pc file) into a prefix.
#
#   windows/build-libusb.sh WORK_DIR PREFIX [JOBS]
#
# The source comes through apt with a deb-src line in an apt configuration of
# this build's own (in WORK_DIR), so the machine's apt setup is left alone.
# Nothing is done when PREFIX already holds the library.
set -euo pipefail

work=$(realpath -m "$1")
prefix=$(realpath -m "$2")
jobs=${3:-1}
if [[ -f "$prefix/lib/pkgconfig/libusb-1.0.pc" && -f "$prefix/lib/libusb-1.0.a" ]]; then
  exit 0
fi

# The Debian registry the machine's own apt sources use; deb.debian.org when
# none is named.
mirror=http://deb.debian.org/debian
for sources in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [[ -f $sources ]] || continue
  found=$(sed -n -E -e 's/^URIs:[[:space:]]+([^[:space:]]+).*/\1/p' \
                    -e 's/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([^[:space:]]+).*/\2/p' "$sources" |
          grep -E '/debian/?$' | head -n 1 || true)
  if [[ -n $found ]]; then
    mirror=${found%/}
    break
  fi
done
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")

apt_dir="$work/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main" \
  >"$apt_dir/sources.list"
apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Debug::NoLocking=true"
  -o "APT::Sandbox::User=$(id -un)"
)
apt-get -q "${apt_options[@]}" update >"$work/apt-update.log" 2>&1 ||
  { cat "$work/apt-update.log" >&2; exit 1; }

src_parent="$work/libusb-source"
rm -rf "$src_parent"
mkdir -p "$src_parent"
(cd "$src_parent" && apt-get -q "${apt_options[@]}" source libusb-1.0) >"$work/apt-source.log" 2>&1 ||
  { cat "$work/apt-source.log" >&2; exit 1; }
src=$(find "$src_parent" -mindepth 1 -maxdepth 1 -type d -name 'libusb-1.0*' | head -n 1)
[[ -n $src ]] || { echo "build-libusb: no libusb source in $src_parent" >&2; exit 1; }

cd "$src"
./configure --host=x86_64-w64-mingw32 --prefix="$prefix" --enable-static --disable-shared \
  --disable-examples-build --disable-tests-build \
  CC=x86_64-w64-mingw32-gcc-posix >"$work/libusb-configure.log" 2>&1 ||
  { tail -n 40 "$work/libusb-configure.log" >&2; exit 1; }
make -j"$jobs" install >"$work/libusb-make.log" 2>&1 ||
  { tail -n 40 "$work/libusb-make.log" >&2; exit 1; }
