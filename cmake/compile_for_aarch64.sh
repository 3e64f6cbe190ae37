#!/bin/sh
# Compiles every source of the program (and the tests, where GoogleTest's
# sources are installed) for 64-bit ARM with Debian's cross compiler
# (apt-get install g++-aarch64-linux-gnu), with the build's flags and
# warnings as errors: the check that a processor without SSE2 still builds
# the plain forms. Nothing is linked or run.
#   cmake/compile_for_aarch64.sh [jobs]
set -eu
jobs=${1:-6}
root=$(cd "$(dirname "$0")/.." && pwd)
objects=$(mktemp -d)
trap 'rm -rf "$objects"' EXIT
gtest=/usr/src/googletest
# The build's definitions of paths, with stand-ins (nothing runs).
export KMX2_CROSS_FLAGS="-std=c++20 -O2 -Wall -Wextra -Werror -ffp-contract=off -fno-fast-math
  -I$root/src -I$root/tests -isystem $gtest/googletest/include -isystem $gtest/googlemock/include
  -DKMX2_VERSION=\"0\" -DKMX2_SOURCE_DIR=\"$root\" -DKMX2_SHARED_MODULES=\"/\" -DKMX2_BINARY=\"/\"
  -DKMX2_FAULT_SHIM=\"/\""
export KMX2_CROSS_OBJECTS="$objects"
sources="$root/src $root/tools"
[ -d "$gtest/googletest/include" ] && sources="$sources $root/tests"
# shellcheck disable=SC2086
if find $sources -name '*.cpp' | sort | xargs -P "$jobs" -I{} sh -c \
  'aarch64-linux-gnu-g++ $KMX2_CROSS_FLAGS -c "$1" -o "$KMX2_CROSS_OBJECTS/$(echo "$1" | tr / _).o" ||
   { echo "FAILED: $1"; exit 1; }' sh {}; then
  echo "aarch64: every source compiles"
else
  exit 1
fi
