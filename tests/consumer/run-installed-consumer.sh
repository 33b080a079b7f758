#!/usr/bin/env bash
# Installs a quibolink build into a scratch prefix, then builds and runs the
# consumer program there twice: as a CMake package user and as a pkg-config user.
# Usage: run-installed-consumer.sh BUILD_DIR CONSUMER_SOURCE_DIR WORK_DIR LIBDIR INCLUDEDIR
#          VERSION C_COMPILER [SANITIZER_FLAGS]
set -euo pipefail

build_dir=$1 consumer_dir=$2 work_dir=$3 libdir=$4 includedir=$5 version=$6 cc=$7
# The sanitizer runtime must come first in a program that loads a sanitized library.
read -r -a san_flags <<<"${8:-}"

prefix=$work_dir/prefix
rm -rf -- "$work_dir"
mkdir -p -- "$work_dir"

cmake --install "$build_dir" --prefix "$prefix" >"$work_dir/install.log"

installed_headers=$(cd "$prefix/$includedir" && find . -type f | sort)
if [[ "$installed_headers" != "./quibolink.h" ]]; then
  echo "installed headers should be quibolink.h alone, are:" $installed_headers
  exit 1
fi

echo "== CMake package"
cmake -S "$consumer_dir" -B "$work_dir/cmake-build" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix" -DQUIBO_EXPECTED_VERSION="$version" \
  -DCMAKE_C_FLAGS="${san_flags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${san_flags[*]}" \
  >"$work_dir/cmake-configure.log" || { cat "$work_dir/cmake-configure.log"; exit 1; }
cmake --build "$work_dir/cmake-build"
"$work_dir/cmake-build/consumer"

echo "== pkg-config"
# Only this prefix's .pc files, so that an installed copy elsewhere cannot answer.
export PKG_CONFIG_LIBDIR=$prefix/$libdir/pkgconfig
pc_version=$(pkg-config --modversion quibolink)
if [[ "$pc_version" != "$version" ]]; then
  echo "quibolink.pc says version $pc_version, the build is $version"
  exit 1
fi
read -r -a pc_cflags <<<"$(pkg-config --cflags quibolink)"
read -r -a pc_libs <<<"$(pkg-config --libs quibolink)"
"$cc" -std=c11 -Wall -Wextra -Werror -pedantic -Wstrict-prototypes "${san_flags[@]}" \
  -DQUIBO_EXPECTED_VERSION="\"$version\"" \
  "${pc_cflags[@]}" "$consumer_dir/main.c" -o "$work_dir/consumer-pc" "${pc_libs[@]}"
LD_LIBRARY_PATH="$(pkg-config --variable=libdir quibolink)" "$work_dir/consumer-pc"
simlibdir=$(pkg-config --variable=simlibdir quibolink)
if [[ -n "$simlibdir" ]]; then
  LD_LIBRARY_PATH="$simlibdir" "$work_dir/consumer-pc" --simulator
fi
