#!/usr/bin/env bash
# Installs what is missing, checks the house rules (tools/lint.sh), builds
# everything and runs every test: the page's unit and browser tests, then the
# host's tests (GoogleTest and the real window end to end) in the normal
# build and under ASan + UBSan, the core and shell tests and a call storm
# under ThreadSanitizer, the fuzzers briefly, the Debian package (built, checked, installed and purged), then the Windows
# build (cross-built with mingw-w64) and its tests under Wine. Each stage
# prints how long it took, and the whole run its total. The installing and
# building stages write their output to build/logs/test-<stage>.log, which
# is printed here only when the stage fails; the tests' own output is shown.
set -euo pipefail
cd "$(dirname "$0")/.."

run_start=$SECONDS
logs=build/logs
mkdir -p "$logs"
stage() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  "$@"
  echo "== $name: $((SECONDS - start)) s"
}
quietly() {
  local log=$logs/test-${1//[^a-z0-9]/-}.log
  shift
  if ! "$@" >"$log" 2>&1; then
    echo "failed; its output ($log):"
    cat "$log"
    return 1
  fi
  echo "(output in $log)"
}

VANTREL_LOG=$PWD/$logs/test-dependencies.log stage "dependencies" ./tools/deps.sh test
. tools/node-env.sh

jobs=$(nproc)

# The house rules first: a layout or lint finding fails the run before the
# long stages. clang-tidy configures the default build (no compiling) for
# its compile_commands.json.
stage "lint: layout" tools/lint.sh clang-format prettier
stage "lint: page" tools/lint.sh eslint
stage "lint: host" tools/lint.sh clang-tidy

stage "page: unit tests" bash -c 'cd frontend && npx vitest run --project unit'
stage "page: long run" bash -c 'cd frontend && npx vitest run --project long'
stage "page: build" quietly "page build" bash -c 'cd frontend && npm run build'
stage "page: browser tests" bash -c 'cd frontend && npx vitest run --config vitest.browser.config.ts'

# tsan: the core and shell tests and the call storm under ThreadSanitizer.
for preset in default asan tsan; do
  stage "host: $preset build" quietly "$preset build" bash -c "cmake --preset $preset && cmake --build --preset $preset -j $jobs"
  # The default build's package tier has a stage of its own below.
  skip=()
  [[ $preset == default ]] && skip=(-LE package)
  stage "host: $preset tests" ctest --preset "$preset" -j "$jobs" "${skip[@]}"
done

# A short run of each libFuzzer target from its seeds; tools/fuzz.sh 3600 is
# the long run.
stage "host: fuzz" tools/fuzz.sh 20

# The default build's package tier: the install layout, and the Debian
# package made and checked (validators, lintian and its file list, then, as
# root, install, the installed program's window smoke test and a purge).
stage "package: tests" env VANTREL_PACKAGE_INSTALL=1 ctest --preset default -L package

stage "windows: build" quietly "windows build" bash -c "cmake --preset windows && cmake --build --preset windows -j $jobs"
stage "windows: tests under Wine" ctest --preset windows

echo "== all stages: $((SECONDS - run_start)) s"
