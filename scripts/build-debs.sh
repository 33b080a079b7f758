#!/usr/bin/env bash
# Builds the Debian packages libquibolink1, libquibolink-dev, quibolink-tools
# and python3-quibolink in build/debs (the preset debs, with Debian's build
# flags from dpkg-buildflags), checks them with lintian (which fails the
# script on an error, not on a warning), and with --check installs them into
# a Debian 12 root of their own and uses them there
# (tests/packages/check-debs.sh; as root, with Debian's mirror).
# Usage: build-debs.sh [-j JOBS] [--werror] [--check]
#   -j JOBS   parallel build jobs (default: CMAKE_BUILD_PARALLEL_LEVEL, else all cores)
#   --werror  warnings are errors, as in CI
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
werror=OFF
check=0
while (($#)); do
  case $1 in
    -j) jobs=$2; shift 2 ;;
    -j*) jobs=${1#-j}; shift ;;
    --werror) werror=ON; shift ;;
    --check) check=1; shift ;;
    -h | --help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "build-debs: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
build=build/debs

bash scripts/install-deps.sh </dev/null

# Debian's flags for its packages: hardening (fortify, stack protector,
# relro, now) and the build path kept out of the binaries.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
echo "=== debs: configure"
cmake --preset debs -DQUIBO_WERROR="$werror" \
  -DCMAKE_C_FLAGS="$CPPFLAGS $CFLAGS" -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" </dev/null
echo "=== debs: build"
cmake --build --preset debs -j "$jobs" </dev/null
echo "=== debs: package"
rm -f "$build"/*.deb
cpack --preset debs </dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
debs=("$build"/*_"$version"_*.deb)
ls -l "${debs[@]}"

echo "=== debs: lintian"
lintian_status=0
lintian --fail-on error --display-info "${debs[@]}" >"$build/lintian.log" 2>&1 || lintian_status=$?
# As root lintian says it would rather not be; it only reads the packages.
grep -v "^running with root privileges" "$build/lintian.log" || true
if ((lintian_status != 0)); then
  echo "build-debs: lintian found errors (status $lintian_status)"
  exit 1
fi
echo "lintian: no errors ($(grep -c '^W: ' "$build/lintian.log" || true) warnings)"

if ((check)); then
  echo "=== debs: install and use them in a Debian 12 root"
  tests/packages/check-debs.sh "$build" "$build/test-root" "$version"
fi
