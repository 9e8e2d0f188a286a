#!/usr/bin/env bash
# Builds the libFuzzer targets into build-fuzz/ (never part of ./test).
#   fuzz/build.sh            all targets
#   fuzz/build.sh parser     one target
# Run one with e.g.: build-fuzz/parser_fuzz -max_total_time=600 build-fuzz/corpus-parser
# (the parser target reads every input in both grammars, so real unit files make good seeds).
# Inputs that once failed stay in fuzz/regress/<target>/; replay them with e.g.
#   build-fuzz/settings_fuzz fuzz/regress/settings/*
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${FUZZ_OUT:-$root/build-fuzz}"
mkdir -p "$out"
CXX="${CXX:-clang++-14}"
QT_FLAGS="$(pkg-config --cflags Qt6Core)"
QT_LIBS="$(pkg-config --libs Qt6Core)"
FLAGS=(-std=c++20 -g -O1 -fPIC -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -I"$root/src")

# target name -> sources it compiles directly (besides fuzz/<name>_fuzz.cpp); patterns allowed
declare -A SOURCES
SOURCES[parser]="src/parser/*.cpp src/toolkit/text/Cp932.cpp"
SOURCES[version]="src/toolkit/version/VersionBlock.cpp src/toolkit/version/VersionFile.cpp src/toolkit/version/ImageCheck.cpp"
SOURCES[settings]="src/toolkit/profile/ProfileText.cpp src/toolkit/text/Cp932.cpp"
SOURCES[rtf]="src/toolkit/rtf/RtfReader.cpp src/toolkit/rtf/RtfWriter.cpp src/toolkit/rtf/RtfPlain.cpp src/toolkit/rtf/RtfDocument.cpp src/toolkit/rtf/CodePage.cpp src/toolkit/text/Cp932.cpp"

build() {
    local name="$1" srcs=()
    for s in ${SOURCES[$name]}; do
        for g in "$root"/$s; do srcs+=("$g"); done
    done
    echo "building $out/${name}_fuzz"
    # shellcheck disable=SC2086
    "$CXX" "${FLAGS[@]}" $QT_FLAGS "$root/fuzz/${name}_fuzz.cpp" "${srcs[@]}" $QT_LIBS -o "$out/${name}_fuzz"
}

if [ $# -gt 0 ]; then
    for t in "$@"; do build "$t"; done
else
    for t in "${!SOURCES[@]}"; do build "$t"; done
fi
