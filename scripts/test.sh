#!/usr/bin/env bash
# Installs what is missing, builds, starts throwaway PostgreSQL, Redis and MariaDB servers, an
# SMTP peer, an HTTPS/HTTP peer and an FTP peer on loopback and runs every test: once under
# AddressSanitizer/UBSan, and the threaded tests under ThreadSanitizer; the libraries are also
# compiled by clang with its thread-safety analysis, and each fuzz target of tests/fuzz/ runs for
# a minute (scripts/fuzz.sh). Exits with the test runner's status, or 1 after a fuzz finding (a
# failed build stops it first); the servers are stopped on every exit path.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

bash scripts/setup-deps.sh

JOBS=$(nproc)
# Compilations are cached across runs and checkouts: paths below the checkout are hashed
# relative to it, so a fresh clone elsewhere reuses what an earlier run compiled.
LAUNCHER=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$ROOT" CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# Sanitizer builds keep compressed line tables only (-g1 -gz): reports still name file and line,
# and the build trees stay a fraction of full debug size. The layer libraries are shared, so the
# test executables do not each carry a copy of them. Object files go once the tree is linked
# (the compiler cache keeps them), and each tree is removed once its tests have run.
build() {  # build <dir> <target> <cmake options...>
  local dir=$1 target=$2; shift 2
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${LAUNCHER[@]}" \
    "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -gz" "-DCMAKE_C_FLAGS_DEBUG=-g1 -gz" \
    -DCMAKE_EXE_LINKER_FLAGS=-Wl,--compress-debug-sections=zlib \
    -DCMAKE_SHARED_LINKER_FLAGS=-Wl,--compress-debug-sections=zlib -DQRV_SHARED_LIBS=ON "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS" --target "$target"
  find "$dir" -name '*.o' -delete
}

# The lock annotations under clang's thread-safety analysis: the libraries are compiled, not run.
cmake -S "$ROOT" -B build/clang-tsa -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQRV_BENCH=OFF "${LAUNCHER[@]}" \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_FLAGS_DEBUG=-g0 \
  "-DCMAKE_CXX_FLAGS=-Wthread-safety -Werror=thread-safety" >/dev/null
cmake --build build/clang-tsa -j "$JOBS" --target qrv_import
rm -rf build/clang-tsa

# Every reader of outside bytes under its fuzzer for a short while, all at once (a tree of
# their own, removed after the run); a finding fails the run once the tests below have run.
status=0
JOBS=$JOBS bash scripts/fuzz.sh 60 || { rc=$?; [ "$rc" -eq 1 ] || exit "$rc"; status=1; }

build build/tsan qrv_threads_tests -DQRV_TSAN=ON -DQRV_BENCH=OFF

source scripts/servers.sh
cleanup() { ftp_stop; https_stop; smtp_stop; mariadb_stop; redis_stop; pg_stop; }
trap cleanup EXIT
pg_start
redis_start
mariadb_start
smtp_start
https_start
ftp_start
export QRV_REQUIRE_SERVERS=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# The threaded tests under ThreadSanitizer first, so the full run's summary is the last word.
# A test that waits for good is ended after 10 minutes, so one hang fails its test, not the whole
# run: the GoogleTest cases carry that time-out themselves (TIMEOUT 600 where cmake/QrvLibrary.cmake
# and tests/e2e discover them), and --timeout gives it to every test without one of its own.
# Before each run every server must answer as the tests will reach it.
servers_check || exit 1
(cd build/tsan && ctest --output-on-failure --timeout 600 -j "$JOBS" -L threads --no-tests=ignore) || status=$?
rm -rf build/tsan

build build/asan all -DQRV_ASAN=ON -DQRV_BENCH=ON
servers_check || exit 1
(cd build/asan && ctest --output-on-failure --timeout 600 -j "$JOBS") || status=$?
rm -rf build/asan
exit $status
