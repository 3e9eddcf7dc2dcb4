#!/usr/bin/env bash
# A long run of the random-edit model test: many seeds and longer sequences.
#   tests/model/run_long.sh [first-last seeds] [steps] [build dir]
# Defaults: seeds 1-500, 600 steps, build/. A failing seed prints its shortest failing sequence.
set -euo pipefail
seeds=${1:-1-500}
steps=${2:-600}
build=$(cd "${3:-build}" && pwd)
cmake --build "$build" -j4 --target model_edits_tests quillmarrow
cd "$build"
QV_BUILD_DIR="$build" QV_MODEL_SEEDS="$seeds" QV_MODEL_STEPS="$steps" \
  ./model_edits_tests --gtest_filter='RandomEdits.UndoRedoAndReopen*'
