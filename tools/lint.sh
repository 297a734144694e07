#!/usr/bin/env bash
# The house rules, checked: the host's C++ layout (clang-format, .clang-format)
# and a small set of bug checks (clang-tidy, .clang-tidy), the page's layout
# (prettier, .prettierrc.json) and its lint rules (eslint,
# frontend/eslint.config.js). Run after tools/deps.sh.
#
#   tools/lint.sh [--fix] [clang-format|clang-tidy|prettier|eslint]...
#
# Without --fix nothing is changed and the exit status says whether any check
# found something. With --fix the formatters rewrite the files and eslint
# applies its safe fixes; clang-tidy's findings are left to a person, so it
# only reports. Without names every check runs.
#
# clang-tidy reads the default build's compile_commands.json (build/); when
# there is none yet the default preset is configured, which builds nothing.
# It judges the files the Linux build compiles: the Windows-only sources are
# formatted but not tidied.
set -euo pipefail
cd "$(dirname "$0")/.."

fix=0
checks=()
for arg in "$@"; do
  case $arg in
    --fix) fix=1 ;;
    clang-format | clang-tidy | prettier | eslint) checks+=("$arg") ;;
    *) echo "usage: tools/lint.sh [--fix] [clang-format|clang-tidy|prettier|eslint]..." >&2; exit 2 ;;
  esac
done
((${#checks[@]})) || checks=(clang-format clang-tidy prettier eslint)

. tools/node-env.sh
bin=frontend/node_modules/.bin
jobs=$(nproc)

# The files git knows of (tracked, or new and not ignored) matching the patterns.
files_of() {
  git ls-files --cached --others --exclude-standard -- "$@" | while IFS= read -r f; do
    [[ -f $f ]] && echo "$f"
  done
}

run_clang_format() {
  local files
  mapfile -t files < <(files_of '*.cpp' '*.h' '*.c')
  if ((fix)); then
    clang-format-14 -i "${files[@]}"
  else
    # One line for each file whose layout differs, with its first difference.
    local found
    found=$(clang-format-14 --dry-run --Werror --ferror-limit=1 "${files[@]}" 2>&1 | grep -E '^[^ ]+:[0-9]+:[0-9]+: error' || true)
    [[ -z $found ]] || { echo "$found"; echo "files to format: $(wc -l <<<"$found")"; return 1; }
  fi
}

run_clang_tidy() {
  if [[ ! -f build/compile_commands.json ]]; then
    cmake --preset default >/dev/null || return 1
  fi
  # The sources of ours that the build compiles (generated ones are not ours
  # to tidy), as the anchored patterns run-clang-tidy takes.
  local files
  mapfile -t files < <(files_of '*.cpp' ':!tests/' | python3 -c '
import json, os, re, sys
ours = {os.path.abspath(line.strip()) for line in sys.stdin}
built = {os.path.abspath(os.path.join(e["directory"], e["file"])) for e in json.load(open("build/compile_commands.json"))}
for path in sorted(ours & built):
    print("^" + re.escape(path) + "$")
')
  # (Checks run inside an if, where set -e does not hold: an empty list would
  # have run-clang-tidy take every file, generated ones too.)
  ((${#files[@]})) || { echo "no sources of ours in build/compile_commands.json" >&2; return 1; }
  # run-clang-tidy prints each file's command line and clang's counts; the
  # findings carry the check's name, and .clang-tidy makes each one an error.
  local out status=0
  out=$(mktemp)
  run-clang-tidy-14 -p build -j "$jobs" -quiet "${files[@]}" >"$out" 2>&1 || status=$?
  sed 's/\x1b\[[0-9;]*m//g' "$out" |
    grep -v -E '^(clang-tidy-14 |[0-9]+ warnings?( and [0-9]+ errors?)? generated|Suppressed [0-9]+ warnings|Use -header-filter)' || true
  rm -f "$out"
  return "$status"
}

run_prettier() {
  local files
  mapfile -t files < <(files_of 'frontend/*.ts' 'frontend/*.vue' 'frontend/*.css' 'frontend/*.html' 'frontend/*.json' \
    'frontend/*.js' '*.js' | grep -v -e '/package-lock\.json$' -e '^frontend/node_modules/' | sort -u)
  if ((fix)); then
    "$bin/prettier" --log-level warn --write "${files[@]}"
  else
    "$bin/prettier" --log-level warn --check "${files[@]}"
  fi
}

run_eslint() {
  local args=(--max-warnings 0)
  ((fix)) && args+=(--fix)
  (cd frontend && node_modules/.bin/eslint "${args[@]}" .)
}

failed=()
for check in "${checks[@]}"; do
  start=$SECONDS
  echo "-- $check"
  if "run_${check//-/_}"; then
    echo "-- $check: clean ($((SECONDS - start)) s)"
  else
    echo "-- $check: found something ($((SECONDS - start)) s)"
    failed+=("$check")
  fi
done
if ((${#failed[@]})); then
  ((fix)) && echo "after --fix, still to be put right by hand: ${failed[*]}" >&2
  ((fix)) || echo "to put right: ${failed[*]} (tools/lint.sh --fix does the layout and eslint's safe fixes)" >&2
  exit 1
fi
