#!/usr/bin/env bash
# fuzz-build.sh JOBS: configures and builds every libFuzzer target in
# build/fuzz (clang, with AddressSanitizer and UndefinedBehaviorSanitizer).
# Shared by the test command's fuzz stage and by scripts/fuzz.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# Line tables only: enough for the sanitizers' stack traces.
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/fuzz" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG="-g1" -DCMAKE_CXX_FLAGS_DEBUG="-g1" \
  -DKRV_FUZZ=ON -DKRV_TESTS=OFF -DKRV_BENCH=OFF -DKRV_CONTENT=OFF >/dev/null
cmake --build "$root/build/fuzz" -j"${1:-$(nproc)}"
