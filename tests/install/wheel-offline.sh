#!/usr/bin/env bash
# The package as a wheel: built offline by `python -m build --no-isolation`
# (Debian's python3-build, with the system's setuptools and wheel) from a copy
# of python/, installed into a virtual environment that sees none of the
# system's packages. There it carries its metadata (the README as long
# description, the classifiers, the license file) and loads the library
# QUIBOLINK_LIBRARY names.
# Usage: wheel-offline.sh PYTHON PACKAGE_SOURCE_DIR WORK_DIR LIBRARY
set -euo pipefail

python=$1 source=$2 work=$3 library=$4
unset PYTHONPATH
export PYTHONNOUSERSITE=1
rm -rf -- "$work"
mkdir -p -- "$work"
cp -r -- "$source" "$work/src"
rm -rf -- "$work/src/build" "$work/src/dist"
(cd "$work/src" && "$python" -m build --no-isolation --outdir "$work/dist" .) \
  >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
"$python" -m venv "$work/venv"
"$work/venv/bin/python" -m pip install --quiet --no-index "$work"/dist/quibolink-*.whl \
  >"$work/pip.log" 2>&1 || { cat "$work/pip.log"; exit 1; }
cd "$work"
QUIBOLINK_LIBRARY=$library "$work/venv/bin/python" - "$work/venv" "$work/src" "$work/dist" <<'PY'
import glob, importlib.metadata, os, sys, tarfile
import quibolink

venv, source, dist = (os.path.realpath(p) for p in sys.argv[1:4])
assert os.path.realpath(quibolink.__file__).startswith(venv + os.sep), quibolink.__file__
packages = [p for p in sys.path if p.rstrip("/").endswith(("site-packages", "dist-packages"))]
assert packages and all(os.path.realpath(p).startswith(venv + os.sep) for p in packages), \
    f"the environment sees packages of the system: {sys.path}"
meta = importlib.metadata.metadata("quibolink")
with open(os.path.join(source, "README.md")) as f:
    readme = f.read()
assert meta["Version"] == quibolink.__version__
assert meta["Description-Content-Type"] == "text/markdown"
assert readme.strip() in meta.get_payload(), "the README is the long description"
assert meta["License"] == "LGPL-2.1-or-later"
classifiers = meta.get_all("Classifier")
for wanted in ("License :: OSI Approved :: GNU Lesser General Public License v2 or later "
               "(LGPLv2+)", "Typing :: Typed", "Programming Language :: Python :: 3"):
    assert wanted in classifiers, wanted
licence = [f for f in importlib.metadata.files("quibolink") if f.name == "LICENSE"]
with open(os.path.join(source, "LICENSE")) as f:
    assert len(licence) == 1 and licence[0].read_text() == f.read(), "the license file"
with tarfile.open(glob.glob(os.path.join(dist, "quibolink-*.tar.gz"))[0]) as sdist:
    names = {name.split("/", 1)[-1] for name in sdist.getnames()}
assert {"README.md", "LICENSE", "quibolink/py.typed"} <= names, names
assert os.path.exists(os.path.join(os.path.dirname(quibolink.__file__), "py.typed"))
assert quibolink.is_simulator(), quibolink.library().path
with quibolink.Link([11]) as link:
    link.send_all(red=10, timeout=5)
print(f"the wheel installed quibolink {quibolink.__version__} into {venv}, on its own; "
      f"it drove a robot on {quibolink.library().path}")
PY
