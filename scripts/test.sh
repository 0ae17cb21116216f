#!/usr/bin/env bash
# The test command: installs the dependencies, starts the local Firebird server, builds the
# release and the ASan+UBSan configurations and runs their tests, runs the Firebird 4 lane
# (scripts/fb4-lane.sh, its Debian 13 root made in the background meanwhile), then runs every
# fuzz target for a bounded time. Exits non-zero on any failure.
#
#   FENWA_BUILD_ROOT    folder for release/, asan/, fb4/ and fuzz/ (default: build)
#   FENWA_FUZZ_SECONDS  run time of each fuzz target (default: 30)
#   FENWA_FB_*          server settings, see scripts/firebird.sh
#   FENWA_FB4_LANE=0    skips the Firebird 4 lane (not under CI=true); FENWA_FB4_* settings of the
#                       lane: see scripts/fb4-lane.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build_root=$(realpath -m "${FENWA_BUILD_ROOT:-build}")
fuzz_seconds=${FENWA_FUZZ_SECONDS:-30}
jobs=$(nproc)

step() { printf '\n== %s [%ds]\n' "$*" "$SECONDS"; }

step "dependencies"
bash scripts/install-deps.sh

# Every tree compiles through ccache; its cache outlives the clone, in the folder that keeps the
# Firebird 4 root, where the user may write there.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  if [[ -z ${CCACHE_DIR:-} ]] && mkdir -p /var/cache/fenwa/ccache 2>/dev/null && [[ -w /var/cache/fenwa/ccache ]]; then
    export CCACHE_DIR=/var/cache/fenwa/ccache CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
  fi
  # Paths under the clone hash alike wherever the clone is.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$source_dir} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fi

fb4_lane=1
if [[ ${FENWA_FB4_LANE:-1} == 0 ]]; then
  if [[ ${CI:-} == true ]]; then
    echo "FENWA_FB4_LANE=0 is ignored under CI=true"
  else
    fb4_lane=0
  fi
fi

stop_server=0
fb4_prepare=""
cleanup() {
  # A root still being made stops with its whole process group; the next run makes it anew.
  [[ -z $fb4_prepare ]] || kill -TERM -- "-$fb4_prepare" 2>/dev/null || true
  ((stop_server == 0)) || bash scripts/firebird.sh stop
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if ((fb4_lane)); then
  step "firebird 4 lane: Debian 13 root made or checked in the background"
  mkdir -p "$build_root"
  fb4_prepare_log=$build_root/fb4-prepare.log
  setsid bash scripts/fb4-lane.sh prepare </dev/null >"$fb4_prepare_log" 2>&1 &
  fb4_prepare=$!
fi

step "firebird"
source scripts/firebird.sh
export FENWA_FB_HOST FENWA_FB_PORT FENWA_FB_USER FENWA_FB_PASSWORD FENWA_FB_SCRATCH
# A server that was already running stays running; one started here is stopped on exit.
bash scripts/firebird.sh status >/dev/null || stop_server=1
bash scripts/firebird.sh start

# The end of the server's log, for a failed run.
server_log() {
  echo "== end of $fb_log"
  tail -n 60 "$fb_log" 2>/dev/null || true
}

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

build_and_test() {
  local dir=$build_root/$1
  shift
  step "$(basename "$dir"): configure"
  cmake -S "$source_dir" -B "$dir" -G Ninja "${launcher[@]}" "$@"
  step "$(basename "$dir"): build"
  cmake --build "$dir" -j "$jobs"
  step "$(basename "$dir"): test"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" || { server_log; exit 1; }
}

# The user-interface libraries on Qt are always built and tested here (FENWA_UI=ON requires Qt).
build_and_test release -DFENWA_UI=ON

# Every benchmark program once on small inputs, to show that each still runs and compares its
# two sides; measured runs use the full sizes (bench/BenchSmoke.h).
step "benchmarks: smoke run"
for bench in "$build_root"/release/bin/bench_*; do
  name=$(basename "$bench")
  log=$build_root/release/$name.smoke.log
  if FENWA_BENCH_SMOKE=1 timeout 600 "$bench" --benchmark_min_time=0.001 >"$log" 2>&1 \
    && ! grep -q "ERROR OCCURRED" "$log"; then
    echo "$name: ran"
  else
    echo "$name: FAILED, end of $log:"
    tail -n 40 "$log"
    exit 1
  fi
done
# The whole-run program: a small prepare, every walk and apply, and drop, in both modes.
log=$build_root/release/walk_run.smoke.log
if FENWA_BENCH_SMOKE=1 timeout 600 "$build_root"/release/bin/walk_run >"$log" 2>&1; then
  echo "walk_run: ran"
else
  echo "walk_run: FAILED, end of $log:"
  tail -n 40 "$log"
  exit 1
fi

build_and_test asan -DFENWA_SANITIZE=ON -DFENWA_UI=ON

# ThreadSanitizer (in $build_root/tsan): only the tests labelled "threaded", whose files
# tests/CMakeLists.txt lists, with just the libraries they need.
tsan_dir=$build_root/tsan
step "tsan: configure"
cmake -S "$source_dir" -B "$tsan_dir" -G Ninja "${launcher[@]}" -DFENWA_TSAN=ON -DFENWA_BUILD_BENCH=OFF
step "tsan: build"
cmake --build "$tsan_dir" -j "$jobs" --target threaded_tests
step "tsan: test"
ctest --test-dir "$tsan_dir" -L threaded --output-on-failure --no-tests=error -j "$jobs" || { server_log; exit 1; }

if ((fb4_lane)); then
  step "firebird 4 lane: Debian 13 root"
  wait "$fb4_prepare" && status=0 || status=$?
  fb4_prepare=""
  cat "$fb4_prepare_log"
  ((status == 0)) || exit 1
  step "firebird 4 lane: build and test"
  FENWA_BUILD_ROOT=$build_root bash scripts/fb4-lane.sh
else
  step "firebird 4 lane: skipped (FENWA_FB4_LANE=0)"
fi

shopt -s nullglob
fuzz_sources=(fuzz/*.cpp)
if ((${#fuzz_sources[@]} == 0)); then
  step "fuzz: no fuzz targets, skipped"
else
  fuzz_dir=$build_root/fuzz
  step "fuzz: configure"
  cmake -S "$source_dir" -B "$fuzz_dir" -G Ninja "${launcher[@]}" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
    -DFENWA_SANITIZE=ON -DFENWA_BUILD_FUZZ=ON -DFENWA_BUILD_TESTS=OFF -DFENWA_BUILD_BENCH=OFF -DFENWA_UI=OFF
  step "fuzz: build"
  cmake --build "$fuzz_dir" -j "$jobs"
  step "fuzz: run each target for ${fuzz_seconds}s"
  mkdir -p "$fuzz_dir/artifacts"
  # Half the cores at a time keeps the fuzzers' memory within the machine.
  max_running=$(((jobs + 1) / 2))
  declare -A running=()
  fuzz_failed=0
  finish_one() {
    local pid name
    wait -n -p pid "${!running[@]}" && status=0 || status=$?
    name=${running[$pid]}
    unset "running[$pid]"
    if ((status == 0)); then
      echo "fuzz $name: passed ($(grep -ho 'stat::number_of_executed_units: [0-9]*' "$fuzz_dir/$name.log" | tail -n 1))"
    else
      echo "fuzz $name: FAILED (exit $status), end of $fuzz_dir/$name.log:"
      tail -n 60 "$fuzz_dir/$name.log"
      fuzz_failed=1
    fi
  }
  for source in "${fuzz_sources[@]}"; do
    name=$(basename "$source" .cpp)
    # New inputs go to the build folder; a checked-in corpus is only read.
    corpora=("$fuzz_dir/corpus/$name")
    mkdir -p "${corpora[0]}"
    [[ -d fuzz/corpus/$name ]] && corpora+=("fuzz/corpus/$name")
    # libFuzzer checks each input that leaves memory behind for leaks; LeakSanitizer's own check at
    # exit adds little to that, and its tracer has crashed there after a clean run.
    LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}leak_check_at_exit=0 \
      "$fuzz_dir/bin/fuzz_$name" -max_total_time="$fuzz_seconds" -timeout=25 -print_final_stats=1 \
      -artifact_prefix="$fuzz_dir/artifacts/$name-" "${corpora[@]}" </dev/null >"$fuzz_dir/$name.log" 2>&1 &
    running[$!]=$name
    ((${#running[@]} < max_running)) || finish_one
  done
  while ((${#running[@]} > 0)); do finish_one; done
  ((fuzz_failed == 0)) || exit 1
fi

step "all tests passed"
