#!/usr/bin/env bash
# Installs what is missing, checks that every C++ file follows .clang-format, builds, and runs every
# test: the Linux suite, the same suite under AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer, bounded fuzzing, and the Windows DLL under Wine. This is the README's test command and
# what CI runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
jobs="$(nproc)"
started=$SECONDS
stage() { echo; echo "== $1 ($((SECONDS - started))s)"; }

stage "Installing what is missing"
bash scripts/setup.sh

stage "Formatting"
bash scripts/format-check.sh

stage "Linux build and tests"
bash scripts/build.sh "$root/build"
ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs" --timeout 300

stage "Sanitizer build and tests"
bash scripts/build.sh "$root/build-asan" -DNOLKRILM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/build-asan" --output-on-failure --parallel "$jobs" --timeout 600

stage "Bounded fuzzing"
bash scripts/fuzz.sh "${NOLKRILM_FUZZ_SECONDS:-60}"

stage "Windows DLL under Wine"
bash scripts/windows-test.sh "$root/build-windows"

stage "Done"
