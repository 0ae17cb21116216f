#!/usr/bin/env bash
# Sets up a development machine: installs the dependencies, builds the release configuration
# and runs the example programs.
#   FENWA_BUILD_ROOT  folder for release/ (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath -m "${FENWA_BUILD_ROOT:-build}")/release

bash scripts/install-deps.sh
cmake -S . -B "$build_dir" -G Ninja
cmake --build "$build_dir" -j "$(nproc)"

shopt -s nullglob
for source in examples/*.cpp; do
  name=$(basename "$source" .cpp)
  echo "== $name"
  "$build_dir/bin/$name"
done
