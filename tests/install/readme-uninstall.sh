#!/usr/bin/env bash
# The README's uninstall, as a user follows it: the build installed into a
# prefix of its own, the Python package imported from there once (so that
# Python writes its byte code beside it, as it does where it may), then the
# README's commands run from a clone whose build/normal is this build: no file
# may be left in the prefix.
# Usage: readme-uninstall.sh BUILD_DIR WORK_DIR PYTHON PYTHON_DIR DOCDIR
#        (PYTHON_DIR, DOCDIR: the package's and the docs' folders in the prefix)
set -euo pipefail

build_dir=$(realpath "$1") work=$2 python=$3 pydir=$4 docdir=$5
# shellcheck source=readme-snippets.sh
source "$(dirname "${BASH_SOURCE[0]}")/readme-snippets.sh"
fail() { echo "readme-uninstall: $*" >&2; exit 1; }
rm -rf -- "$work"
mkdir -p -- "$work/clone/build"
work=$(realpath "$work")
prefix=$work/prefix
ln -s "$build_dir" "$work/clone/build/normal"

cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "the install failed"; }
installed=$(find "$prefix" ! -type d | wc -l)
(unset PYTHONDONTWRITEBYTECODE; cd "$work" && PYTHONPATH=$prefix/$pydir "$python" -c 'import quibolink')
compgen -G "$prefix/$pydir/quibolink/__pycache__/*.pyc" >/dev/null ||
  fail "importing the package wrote no byte code: the check would prove nothing"

commands=$(readme_snippet "$prefix/$docdir/README.md" "Uninstalling" sh 1)
echo "$commands"
(cd "$work/clone" && eval "${commands//PREFIX/$prefix}")

left=$(find "$prefix" ! -type d)
[[ -z "$left" ]] || fail "the README's uninstall left files behind:"$'\n'"$left"
echo "the README's uninstall removed all $installed installed files and the byte code"
