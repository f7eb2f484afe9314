#!/usr/bin/env bash
# Configures and builds into BUILD_DIR (default build/). Extra arguments go to cmake; BUILD_TARGETS
# (default: everything) names the targets to build.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja "$@" >/dev/null
# shellcheck disable=SC2086  # the targets are words
ninja -C "$build_dir" -j"$(nproc)" ${BUILD_TARGETS:-}
