#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and builds programs against it the two ways a
# user would: a CMake project with find_package(qxstring CONFIG), and the compiler driven by
# pkg-config. Each program must run and print what the library computes.
# Usage: consumer.sh BUILD_DIR CONSUMER_SOURCE_DIR C_COMPILER CXX_COMPILER
set -euo pipefail
build=$1 src=$2 cc=$3 cxx=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
expected="5 héllo DISP_E_TYPEMISMATCH"

cmake --install "$build" --prefix "$prefix" >/dev/null

# Only public headers are installed, and the package files are where the tools look.
headers=$(cd "$prefix/include" && find . -type f | sort | tr '\n' ' ')
[ "$headers" = "./qxstring/qxstring.h ./qxstring/qxstring.hpp " ] || { echo "installed headers: $headers"; exit 1; }
libdir=$(dirname "$(find "$prefix" -name 'libqxstring.so.9' | head -n 1)")
for f in "$libdir/libqxstring.a" "$libdir/cmake/qxstring/qxstringConfig.cmake" \
         "$libdir/cmake/qxstring/qxstringConfigVersion.cmake" "$libdir/pkgconfig/qxstring.pc" \
         "$prefix/bin/qxstring"; do
    [ -e "$f" ] || { echo "not installed: $f"; exit 1; }
done
# No build-tree path leaks into the installed package.
if grep -rl "$build\|$(cd "$src/../../.." && pwd)/src" "$libdir/cmake/qxstring" "$libdir/pkgconfig"; then
    echo "installed package files name the build tree"; exit 1
fi

# The installed shared library exports the C entry points and the four Dll functions only.
if command -v nm >/dev/null; then
    extra=$(nm -D --defined-only "$libdir/libqxstring.so.9" | awk '{print $3}' | grep -v -E '^(qx_|Dll)' || true)
    [ -z "$extra" ] || { echo "installed library exports internals: $(echo "$extra" | head -n 5 | tr '\n' ' ')"; exit 1; }
fi

check() {  # name, program
    out=$("$2")
    [ "$out" = "$expected" ] || { echo "$1 printed '$out', expected '$expected'"; exit 1; }
    echo "$1: ok"
}

# find_package
cmake -S "$src" -B "$tmp/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
      -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$tmp/cmake-build" >/dev/null
check "find_package, C, shared" "$tmp/cmake-build/consumer_c"
check "find_package, C++, static" "$tmp/cmake-build/consumer_cpp"

# pkg-config
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
"$cc" -o "$tmp/pc_c" "$src/main.c" $(pkg-config --cflags --libs qxstring)
# shellcheck disable=SC2046
"$cxx" -std=c++17 -o "$tmp/pc_cpp" "$src/main.cpp" $(pkg-config --cflags --libs qxstring)
# The header's status-returning forms serve code built without exceptions.
# shellcheck disable=SC2046
"$cxx" -std=c++17 -fno-exceptions -o "$tmp/pc_cpp_noexc" "$src/main.cpp" $(pkg-config --cflags --libs qxstring)
LD_LIBRARY_PATH=$libdir check "pkg-config, C" "$tmp/pc_c"
LD_LIBRARY_PATH=$libdir check "pkg-config, C++ without exceptions" "$tmp/pc_cpp_noexc"
LD_LIBRARY_PATH=$libdir check "pkg-config, C++" "$tmp/pc_cpp"
# The installed command finds what it needs and runs.
"$prefix/bin/qxstring" codepage shift_jis >/dev/null
echo "installed command: ok"
