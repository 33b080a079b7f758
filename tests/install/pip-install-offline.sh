#!/usr/bin/env bash
# The other way to install the Python package: pip, offline, into a virtual
# environment, from a copy of python/ (pip writes its build files beside
# the sources). The installed package then loads the library QUIBOLINK_LIBRARY
# names.
# Usage: pip-install-offline.sh PYTHON PACKAGE_SOURCE_DIR WORK_DIR LIBRARY
set -euo pipefail

python=$1 source=$2 work=$3 library=$4
rm -rf -- "$work"
mkdir -p -- "$work"
cp -r -- "$source" "$work/src"
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --quiet --no-deps --no-build-isolation --no-index "$work/src" \
  >"$work/pip.log" 2>&1 || { cat "$work/pip.log"; exit 1; }
cd "$work"
QUIBOLINK_LIBRARY=$library "$work/venv/bin/python" - "$work/venv" <<'PY'
import importlib.metadata, os, sys
import quibolink
venv = os.path.realpath(sys.argv[1])
assert os.path.realpath(quibolink.__file__).startswith(venv + os.sep), quibolink.__file__
assert quibolink.is_simulator(), quibolink.library().path
# The type hints' marker, and pip's version the package's own.
assert os.path.exists(os.path.join(os.path.dirname(quibolink.__file__), "py.typed"))
assert importlib.metadata.version("quibolink") == quibolink.__version__
print(f"pip installed quibolink into {venv}; it loads {quibolink.library().path}")
PY
