#!/usr/bin/env bash
# Installs the packages, builds, and starts the demo on simulated robots in
# this terminal. Arguments are passed on to the demo.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=$PWD/build/normal

# Nothing before the demo reads the terminal, so that all typing goes to it.
bash scripts/install-deps.sh </dev/null
cmake --preset normal </dev/null >/dev/null
# Only what the demo needs: the demo and the simulator's stand-in library.
cmake --build --preset normal -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target quibodemo quibolink_sim </dev/null

# The simulator library has the real one's name, so the loader takes it first.
export LD_LIBRARY_PATH="$build/sim-lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
exec "$build/demo/quibodemo" "$@"
