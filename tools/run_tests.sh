#!/usr/bin/env bash
# Runs every test:
#  1. installs the module as a user would (g++, warnings as errors) and runs
#     the Python suite against it;
#  2. builds the module and the C++ unit tests with clang under
#     AddressSanitizer and UndefinedBehaviorSanitizer (warnings as errors),
#     runs the unit tests, then the Python suite again against that build;
#  3. runs the fuzz targets for a short, bounded time.
# Extra arguments go to both pytest runs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# mypy checks the generated kestrix.pyi the way a user's type checker reads it.
python3 -m pip install --quiet --disable-pip-version-check scikit-build-core pytest mypy
python3 -m pip install --quiet --disable-pip-version-check --no-build-isolation \
  -Ccmake.define.KESTRIX_WERROR=ON .

echo "== Python suite, installed module"
python3 -m pytest -q tests "$@"

echo "== C++ unit tests and Python suite under ASan and UBSan"
cxx=$(command -v clang++-14 || command -v clang++)
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
  -DKESTRIX_SANITIZE=ON -DKESTRIX_TESTS=ON -DKESTRIX_WERROR=ON \
  -DPython_EXECUTABLE="$(command -v python3)" >/dev/null
cmake --build build/sanitize --parallel
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir build/sanitize --output-on-failure
# The interpreter is not instrumented, so the runtime is preloaded; leak
# detection would report the interpreter's own allocations.
asan_runtime=$("$cxx" -print-file-name=libclang_rt.asan-$(uname -m).so)
# The installed module must not stand in for the instrumented one.
LD_PRELOAD="$asan_runtime" PYTHONPATH="$root/build/sanitize" python3 -c \
  'import kestrix, sys; sys.exit(None if "/build/sanitize/" in kestrix.__file__ else "not the sanitizer build: " + kestrix.__file__)'
LD_PRELOAD="$asan_runtime" \
  PYTHONPATH="$root/build/sanitize" python3 -m pytest -q -p no:cacheprovider tests "$@"

echo "== Fuzz targets, bounded"
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
  -DKESTRIX_FUZZ=ON -DKESTRIX_WERROR=ON -DPython_EXECUTABLE="$(command -v python3)" >/dev/null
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
