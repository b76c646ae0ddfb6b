#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each for a bounded time on top of its
# corpus. Usage: scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 60; run longer for a real campaign)
# A finding is copied to build-fuzz/findings/ and fails the run; keep it as a regression input in
# fuzz/corpus/<target>/ once fixed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
build="$root/build-fuzz"

bash "$root/scripts/build.sh" "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DNOLKRILM_BUILD_FUZZ=ON -DNOLKRILM_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The engine writes mapping tables wherever a command names them: run the fuzzers as an unprivileged
# user in a scratch folder, so no generated path can reach anything that matters.
work="$(mktemp -d /tmp/nolkrilm-fuzz-run-XXXXXX)"
trap 'rm -rf "$work"' EXIT
chmod 0777 "$work"
run_as=()
if [ "$(id -u)" = 0 ]; then
    run_as=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
fi

extract_konton() { # the accounts documents inside the example commands
    sed -n '/<parameter name="Konton"><!\[CDATA\[/,/\]\]>/p' "$1" |
        sed -e 's/.*<!\[CDATA\[//' -e 's/\]\]>.*//'
}

# The seed commands save and load their table at a relative path under the scratch folder.
mkdir -p "$work/tabeller"
shopt -s nullglob
status=0
for target in fuzz_execute fuzz_konton; do
    corpus="$work/$target"
    mkdir -p "$corpus"
    cp "$root/fuzz/corpus/$target/"* "$corpus/"
    if [ "$target" = fuzz_execute ]; then
        for example in "$root"/examples/*.xml; do cp "$example" "$corpus/example-$(basename "$example")"; done
    else
        for example in "$root"/examples/*.xml; do
            extract_konton "$example" >"$corpus/example-$(basename "$example")"
        done
        find "$corpus" -size 0 -delete
    fi
    chmod -R a+rwX "$corpus" "$work/tabeller"
    echo "== fuzzing $target for ${seconds}s"
    if ! (cd "$work" && HOME="$work" "${run_as[@]}" "$build/bin/$target" -max_total_time="$seconds" \
            -timeout=20 -rss_limit_mb=2560 -max_len=16384 -print_final_stats=1 \
            -artifact_prefix="$work/$target-" "$corpus" >"$work/$target.log" 2>&1); then
        status=1
        mkdir -p "$build/findings"
        cp "$work/$target-"* "$build/findings/" 2>/dev/null || true
        tail -60 "$work/$target.log"
        echo "!! $target found a problem; inputs in $build/findings/"
    else
        grep -E '^(stat::|#[0-9]+ +DONE)' "$work/$target.log" | tail -4 || true
    fi
done
exit $status
