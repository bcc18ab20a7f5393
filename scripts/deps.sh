#!/usr/bin/env bash
# Checks the build dependencies and installs the missing ones with apt-get when
# that is possible (running as root). Usage: deps.sh [bench|fuzz]
set -euo pipefail

missing=()
need_cmd() { command -v "$1" >/dev/null 2>&1 || missing+=("$2"); }
need_file() { [ -e "$1" ] || missing+=("$2"); }

need_cmd g++ g++
need_cmd cmake cmake
need_cmd make make
need_cmd tmux tmux
need_cmd pkg-config pkg-config
need_file /usr/include/ncursesw/curses.h libncurses-dev
need_file /usr/include/gtest/gtest.h libgtest-dev
need_file /usr/include/gmock/gmock.h libgmock-dev
need_file /usr/include/sqlite3.h libsqlite3-dev
need_file /usr/include/zlib.h zlib1g-dev
need_file /usr/include/benchmark/benchmark.h libbenchmark-dev
if [ "${1:-}" = fuzz ]; then
  need_cmd clang++ clang
  need_file /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a libclang-rt-14-dev
fi

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Missing build dependencies: ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >&2
  apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
else
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
