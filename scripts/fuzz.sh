#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (libFuzzer, ASan, UBSan) into
# build-fuzz/ and runs them, all at once, each for a fixed time.
#
#   scripts/fuzz.sh                    every target for 20 s (what CI runs)
#   scripts/fuzz.sh 3600 fuzz_workbook one target for an hour
#
# Each target starts from its seed corpus in fuzz/corpus/<target>/; what it
# finds on the way stays in build-fuzz/corpus/<target>/ for the next run.
# A crash, a sanitizer report (a leak too), a broken property, a timeout
# or running out of memory is a finding: the input is kept in
# build-fuzz/findings/ and the script fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_reply fuzz_hextext fuzz_records fuzz_recordinfo fuzz_settings fuzz_workbook)

out="$top/build-fuzz"
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
[ -f "$out/CMakeCache.txt" ] && gen=()
# -O1 -g1, as libFuzzer's own examples build: quicker to compile than -O2 -g,
# with file and line in a finding's stack.
CC=clang CXX=clang++ cmake -S "$top" -B "$out" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
    -DKM4706_FUZZ=ON >/dev/null
cmake --build "$out" -j"$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
mkdir -p "$out/findings"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$out/corpus/$t"
  "$out/bin/$t" "$out/corpus/$t" "$top/fuzz/corpus/$t" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$out/findings/$t-" -print_final_stats=1 \
    >"$out/$t.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "$t: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$out/$t.log" | grep -o '[0-9]*$') inputs, no finding"
  else
    failed=1
    echo "$t: FINDING (log: $out/$t.log)"
    tail -n 40 "$out/$t.log"
  fi
done
exit $failed
