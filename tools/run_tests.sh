#!/usr/bin/env bash
# Runs every test: installs the module as a user would, builds and runs the
# C++ unit tests, then the Python suite against the installed module.
set -euo pipefail
cd "$(dirname "$0")/.."

python3 -m pip install --quiet --disable-pip-version-check scikit-build-core pytest
python3 -m pip install --quiet --disable-pip-version-check --no-build-isolation \
  -Ccmake.define.KESTRIX_WERROR=ON .

# The unit tests are built with clang when it is there, so that both compilers
# see the code with warnings as errors (the module itself is built by g++).
cxx=$(command -v clang++-14 || command -v clang++ || command -v c++)
cmake -S . -B build/unit -DCMAKE_CXX_COMPILER="$cxx" -DKESTRIX_TESTS=ON -DKESTRIX_WERROR=ON \
  -DPython_EXECUTABLE="$(command -v python3)" >/dev/null
cmake --build build/unit --parallel
ctest --test-dir build/unit --output-on-failure

# From the tests folder, so that the installed module is the one imported.
python3 -m pytest -q tests "$@"
