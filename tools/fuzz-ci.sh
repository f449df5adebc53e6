#!/usr/bin/env bash
# CI: a short run of every fuzz target on its committed seed corpus, about
# 8 seconds each (fuzz/run.sh installs clang and the fuzzer runtime where
# they are missing).
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz/run.sh "${PLAUDO_FUZZ_SECONDS:-8}"
