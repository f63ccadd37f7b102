#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz/ (clang, AddressSanitizer + UBSan, a tree of their
# own) and runs each for SECONDS (default 600), all at once, each in one process, from its seed
# corpus, under -rss_limit_mb=2048 -timeout=10. Exits 1 when any target finds a crash, a leak, an
# out-of-memory or a slow input (2 when the build fails); the inputs it found are kept in
# build/fuzz-found/ (a target's earlier ones are removed when it starts).
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]       # TARGET: workbook, picture, ... (default: all)
#
# FUZZ_KEEP_GOING=1 runs each target past its findings (libFuzzer's fork mode), to collect them
# all in the time; FUZZ_KEEP_TREE=1 leaves the tree build/fuzz in place.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
SECONDS_EACH=${1:-600}
shift || true
TREE=$ROOT/build/fuzz
FOUND=$ROOT/build/fuzz-found
JOBS=${JOBS:-$(nproc)}

TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  TARGETS=(workbook compound_file number_format staging_csv picture picture_gate mail_address sql_scanner
           evaluator word_template stored_definition rtf soap xml_parse decimal_text)
fi

LAUNCHER=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$ROOT" CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# -O1: the fuzzer's speed is its reach; -g1 keeps file and line in the reports.
cmake -S "$ROOT" -B "$TREE" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQRV_FUZZ=ON -DQRV_BENCH=OFF \
  -DQRV_SHARED_LIBS=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang "${LAUNCHER[@]}" \
  "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -gz -O1" "-DCMAKE_C_FLAGS_DEBUG=-g1 -gz -O1" >/dev/null || exit 2
cmake --build "$TREE" -j "$JOBS" --target "${TARGETS[@]/#/fuzz_}" || exit 2
[ "${FUZZ_KEEP_TREE:-0}" = 1 ] || find "$TREE" -name '*.o' -delete

MODE=()
if [ "${FUZZ_KEEP_GOING:-0}" = 1 ]; then
  MODE=(-fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1)
fi
mkdir -p "$FOUND"
pids=()
for t in "${TARGETS[@]}"; do
  # The seeds stay as committed: each run grows a working copy of them.
  work=$TREE/corpus/$t
  rm -rf "$work" "$FOUND/$t-"*
  mkdir -p "$work"
  cp "$ROOT/tests/fuzz/corpus/$t/." "$work/" -r
  (cd "$TREE" && exec "$TREE/tests/fuzz/fuzz_$t" "$work" -max_total_time="$SECONDS_EACH" \
     -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 "${MODE[@]}" \
     -artifact_prefix="$FOUND/$t-" >"$TREE/$t.log" 2>&1) &
  pids+=($!)
done
status=0
for i in "${!TARGETS[@]}"; do
  t=${TARGETS[$i]}
  if wait "${pids[$i]}"; then rc=0; else rc=$?; fi
  summary=$(grep -E '^#[0-9]+' "$TREE/$t.log" | tail -1 || true)
  echo "fuzz $t: exit $rc; $summary"
  found=$(ls "$FOUND" | grep -E "^$t-" || true)
  if [ "$rc" -ne 0 ] || [ -n "$found" ]; then
    status=1
    # the sanitizers' and libFuzzer's own verdicts, each once (the readers' libraries log too)
    grep -E '^==[0-9]+== ?ERROR|^SUMMARY|runtime error' "$TREE/$t.log" | sed 's/^==[0-9]*==/==/' | sort | uniq -c | head -10 || true
    echo "  found $(echo "$found" | grep -c .) input(s) in build/fuzz-found/, e.g. $(echo "$found" | head -3 | tr '\n' ' ')"
  fi
done
[ "${FUZZ_KEEP_TREE:-0}" = 1 ] || rm -rf "$TREE"
exit $status
