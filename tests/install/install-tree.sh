#!/usr/bin/env bash
# Installs a build into a fresh prefix and checks that the tree holds what a
# user is promised, and that pkg-config names the simulator's folder.
# Usage: install-tree.sh BUILD_DIR PREFIX LIBDIR PATH...   (PATHs relative to PREFIX;
#        a trailing * means: executable)
set -euo pipefail

build_dir=$1 prefix=$2 libdir=$3
shift 3
rm -rf -- "$prefix"
cmake --install "$build_dir" --prefix "$prefix" >"$prefix.log" ||
  { cat "$prefix.log"; exit 1; }

status=0
for entry in "$@"; do
  path=${entry%\*}
  if [[ ! -e "$prefix/$path" ]]; then
    echo "missing from the install tree: $path"
    status=1
  elif [[ "$entry" == *\* && ! -x "$prefix/$path" ]]; then
    echo "not executable: $path"
    status=1
  fi
done

export PKG_CONFIG_LIBDIR=$prefix/$libdir/pkgconfig
if simlibdir=$(pkg-config --variable=simlibdir quibolink) && [[ -n "$simlibdir" ]]; then
  if [[ "$(realpath "$simlibdir")" != "$(realpath "$prefix/$libdir/quibolink/sim")" ]]; then
    echo "pkg-config simlibdir is $simlibdir"
    status=1
  fi
else
  echo "quibolink.pc has no simlibdir"
  status=1
fi
[[ $status -eq 0 ]] && echo "install tree complete: $# paths"
exit $status
