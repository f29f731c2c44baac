#!/usr/bin/env bash
# Lines of code that no test runs, by folder: builds the tree with gcc's coverage in BUILD_DIR,
# runs the suite (kernel tests aside), and prints each top folder's lines, lines run and lines
# without a test (gcovr, Debian package gcovr).
#   scripts/uncovered_lines.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-coverage}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="--coverage -fprofile-update=atomic" -DCMAKE_EXE_LINKER_FLAGS=--coverage \
  -DCMAKE_SHARED_LINKER_FLAGS=--coverage -DCMAKE_MODULE_LINKER_FLAGS=--coverage >/dev/null
cmake --build "$build" --parallel "$(nproc)" >/dev/null
find "$build" -name '*.gcda' -delete
(cd "$build" && ctest --parallel "$(nproc)" >ctest.log 2>&1) || echo "some tests failed: $build/ctest.log" >&2
# Only the product's own code counts: not the tests, the benchmarks, the fuzzers or generated files.
gcovr --root . --object-directory "$build" --exclude 'tests/' --exclude 'bench/' --exclude 'fuzz/' \
  --exclude "$build/" --gcov-exclude '.*CompilerId.*' --json "$build/coverage.json" >/dev/null
python3 - "$build/coverage.json" <<'PY'
import collections, json, sys
folders = collections.defaultdict(lambda: [0, 0])
for entry in json.load(open(sys.argv[1]))["files"]:
    parts = entry["file"].split("/")
    folder = "/".join(parts[:-1][:3]) or "."
    for line in entry["lines"]:
        if line.get("gcovr/noncode"):
            continue
        folders[folder][0] += 1
        folders[folder][1] += line["count"] > 0
print(f"{'folder':<26}{'lines':>8}{'run':>8}{'without a test':>16}")
total = [0, 0]
for folder in sorted(folders):
    lines, run = folders[folder]
    total[0] += lines; total[1] += run
    print(f"{folder:<26}{lines:>8}{run:>8}{lines - run:>9} ({100 * (lines - run) / lines:4.1f} %)")
print(f"{'all':<26}{total[0]:>8}{total[1]:>8}{total[0] - total[1]:>9} ({100 * (total[0] - total[1]) / total[0]:4.1f} %)")
PY
