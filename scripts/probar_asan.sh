#!/usr/bin/env bash
# Builds the tests of the screens, the service client and the updater with the asan preset (AddressSanitizer,
# UBSan, LeakSanitizer) and runs them: the places where a coroutine can outlive the screen or client it
# waits for. Any sanitizer report fails the run: a leak at exit, a memory error, and here also a UBSan
# finding. The fuzzers among the updater's tests already run in the development pass and are left out.
# Arguments go to ctest. CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL limit the jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset asan >/dev/null
cmake --build --preset asan --target tests/screens/all tests/service/all tests/update/all
# The asan test preset's settings, and UBSan findings fatal.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
estado=0
for carpeta in screens service update; do
  ctest --test-dir "build/asan/tests/$carpeta" --output-on-failure --no-tests=error \
    --parallel "${CTEST_PARALLEL_LEVEL:-$(nproc)}" -E '^fuzz_' "$@" || estado=1
done
exit $estado
