#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it on our sample content.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_TESTS=OFF
cmake --build build/release -j "$(nproc)"
if [ ! -x build/release/app/zorvane ]; then
  echo "The game program is not built yet; the engine libraries and tools are. Run scripts/test.sh for what works so far."
  exit 0
fi
cd content/sample
exec ../../build/release/app/zorvane "$@"
