#!/usr/bin/env bash
# Regenerates the golden end-to-end results in tests/data/golden/<case>/expected from the
# current build. Run only on purpose, after a change that is meant to change results, and
# review the diff before committing.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build -j "$(nproc)" --target clusmin_xe clusmin_kr clusmin_ar >/dev/null
for case_dir in tests/data/golden/*/; do
  name="$(basename "$case_dir")"
  program="$(cat "$case_dir/program")"
  work="$(mktemp -d)"
  cp "$case_dir"/settings/*.ini "$work/"
  (cd "$work" && "$OLDPWD/build/$program" --threads 1 > stdout.txt)
  rm -rf "$case_dir/expected"
  mkdir -p "$case_dir/expected"
  for f in "$work"/*; do
    [[ "$f" == *.ini ]] || cp "$f" "$case_dir/expected/"
  done
  rm -rf "$work"
  echo "updated $name"
done
