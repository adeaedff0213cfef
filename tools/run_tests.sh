#!/usr/bin/env bash
# Runs every test, after installing what a fresh Debian machine lacks (as root; anyone
# else is told the one command to run):
#  1. checks that every C++ file is as clang-format leaves it (.clang-format),
#     installs the module as a user would (g++, warnings as errors) and runs
#     the Python suite against it;
#  2. builds the module and the C++ unit tests with clang under
#     AddressSanitizer and UndefinedBehaviorSanitizer (warnings as errors),
#     runs the unit tests, then the Python suite again against that build;
#  3. runs the fuzz targets for a short, bounded time.
# Extra arguments go to both pytest runs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# Most of a test's time is spent waiting on the virtual bus (replies, time-outs), so the
# suite runs in several processes even on a machine with few cores.
workers=${KESTRIX_TEST_WORKERS:-4}
trap 'echo "tools/run_tests.sh: stopped at line $LINENO: $BASH_COMMAND" >&2' ERR

# ---- what the run needs from the machine ---------------------------------------------------
# A fresh Debian machine lacks the sanitizer compiler and the test libraries; they come from
# Debian's packages. As root the script installs them itself; anyone else is told the command.
python=python3
in_venv() { "$python" -c 'import sys; sys.exit(sys.prefix == sys.base_prefix)'; }
externally_managed() {
  "$python" -c 'import os, sys, sysconfig
sys.exit(not os.path.exists(os.path.join(sysconfig.get_paths()["stdlib"], "EXTERNALLY-MANAGED")))'
}
missing=()
command -v "$python" >/dev/null || missing+=(python3)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
command -v clang++-14 >/dev/null || missing+=(clang-14)
command -v clang-format-14 >/dev/null || missing+=(clang-format-14)
# The sanitizer and libFuzzer runtimes.
ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-"$(uname -m)".a >/dev/null 2>&1 \
  || missing+=(libclang-rt-14-dev)
command -v g++ >/dev/null || missing+=(g++)
command -v cmake >/dev/null || missing+=(cmake)
# CMake only recommends make, and the builds use its Makefile generator.
command -v make >/dev/null || missing+=(make)
if command -v "$python" >/dev/null; then
  "$python" -c 'import os, sys, sysconfig
sys.exit(not os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")))' \
    || missing+=(python3-dev)
  # Debian's own interpreter takes no pip installs: the run makes a virtual environment.
  if ! in_venv && externally_managed; then
    "$python" -c 'import ensurepip, venv' 2>/dev/null || missing+=(python3-venv)
  fi
fi
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    echo "== Installing what this machine lacks: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Another apt run on the machine holds the lock for a while; wait for it.
    apt-get -o DPkg::Lock::Timeout=600 update -qq
    apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >/dev/null
  else
    echo "tools/run_tests.sh needs what this machine lacks: ${missing[*]}" >&2
    echo "Install it (Debian) with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi
if ! in_venv && externally_managed; then
  [ -x build/venv/bin/python ] || "$python" -m venv build/venv
  python=$root/build/venv/bin/python
fi

# mypy checks the generated kestrix.pyi the way a user's type checker reads it; NumPy's
# booleans are among the flags the module takes.
"$python" -m pip install --quiet --disable-pip-version-check scikit-build-core pytest pytest-xdist \
  mypy numpy
"$python" -m pip install --quiet --disable-pip-version-check --no-build-isolation \
  -Ccmake.define.KESTRIX_WERROR=ON .

echo "== C++ format (.clang-format)"
find src tools tests benchmarks \( -name '*.cpp' -o -name '*.hpp' -o -name '*.c' -o -name '*.h' \) \
  -print0 | xargs -0 clang-format-14 --dry-run --Werror

echo "== Python suite, installed module"
"$python" -m pytest -q -n "$workers" tests "$@"

echo "== C++ unit tests and Python suite under ASan and UBSan"
cxx=$(command -v clang++-14)
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
  -DKESTRIX_SANITIZE=ON -DKESTRIX_TESTS=ON -DKESTRIX_WERROR=ON \
  -DPython_EXECUTABLE="$(command -v "$python")" >/dev/null
cmake --build build/sanitize --parallel
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir build/sanitize --output-on-failure
# The interpreter is not instrumented, so the runtime is preloaded; leak
# detection would report the interpreter's own allocations.
asan_runtime=$("$cxx" -print-file-name=libclang_rt.asan-$(uname -m).so)
# The installed module must not stand in for the instrumented one.
LD_PRELOAD="$asan_runtime" PYTHONPATH="$root/build/sanitize" "$python" -c \
  'import kestrix, sys; sys.exit(None if "/build/sanitize/" in kestrix.__file__ else "not the sanitizer build: " + kestrix.__file__)'
LD_PRELOAD="$asan_runtime" \
  PYTHONPATH="$root/build/sanitize" "$python" -m pytest -q -n "$workers" -p no:cacheprovider tests "$@"

echo "== Fuzz targets, bounded"
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
  -DKESTRIX_FUZZ=ON -DKESTRIX_WERROR=ON -DPython_EXECUTABLE="$(command -v "$python")" >/dev/null
cmake --build build/fuzz --parallel --target fuzz_status fuzz_sync_packets
passed=0 failed=0
for target in fuzz_status fuzz_sync_packets; do
  mkdir -p "build/fuzz/corpus/$target"
  if "build/fuzz/$target" -max_total_time="${KESTRIX_FUZZ_SECONDS:-30}" -print_final_stats=1 \
      "build/fuzz/corpus/$target" "tests/fuzz/seeds/$target" >"build/fuzz/$target.log" 2>&1; then
    passed=$((passed + 1))
    echo "$target: $(grep -E '^stat::number_of_executed_units' "build/fuzz/$target.log")"
  else
    failed=$((failed + 1))
    tail -40 "build/fuzz/$target.log"
  fi
done
echo "fuzzing: $passed passed, $failed failed"
test "$failed" -eq 0
