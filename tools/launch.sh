#!/usr/bin/env bash
# Installs only what building and running the widget need (where missing),
# builds the program alone (no tests) and starts it. One line per phase;
# the package manager's and the build's output go to build/logs/launch.log
# and are shown only when a phase fails.
set -euo pipefail
cd "$(dirname "$0")/.."
export VANTREL_LOG=$PWD/build/logs/launch.log
. tools/phase.sh
echo "Vantrel: each phase's details go to ${VANTREL_LOG#"$PWD/"}"
./tools/deps.sh launch
. tools/node-env.sh
# A build folder the tests already use keeps them; a new one gets the
# program alone, so that no test tool is needed.
if [[ ! -f build/CMakeCache.txt ]]; then
  phase "configuring the build" cmake --preset program
fi
phase "building the page" cmake --build build --target vantrel_page_embed -j "$(nproc)"
phase "building the program" cmake --build --preset program -j "$(nproc)"
echo "starting"
exec ./build/vantrel
