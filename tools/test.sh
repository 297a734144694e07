#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the page's
# unit and browser tests, then the host's tests (GoogleTest and the real
# window end to end) in the normal build and under ASan + UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/deps.sh

jobs=$(nproc)

echo "== page: unit tests"
(cd frontend && npx vitest run)
echo "== page: build"
(cd frontend && npm run build)
echo "== page: browser tests"
(cd frontend && npx vitest run --config vitest.browser.config.ts)

for preset in default asan; do
  echo "== host: $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== host: $preset tests"
  ctest --preset "$preset" -j "$jobs"
done
