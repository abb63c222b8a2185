#!/usr/bin/env bash
# Installs what is missing, builds the game and its content, and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" runtime
cmake -S "$root" -B "$root/build/game" -DCMAKE_BUILD_TYPE=Release -DKRV_TESTS=OFF -DKRV_BENCH=OFF >/dev/null
cmake --build "$root/build/game" -j"$(nproc)"
cd "$root/build/game/run"
exec ./kestrival
