#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each for a bounded time on top of its
# corpus, on every core (libFuzzer's fork mode, one job per core), then prints the inputs run per target.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 60; run longer for a real campaign)
# NOLKRILM_FUZZ_JOBS sets the number of parallel jobs (default: the number of cores).
# The corpus folders in fuzz/corpus/ are only read: the campaign runs on a scratch copy. A finding is
# copied to build-fuzz/findings/ and fails the run; keep it as a regression input in
# fuzz/corpus/<target>/ once fixed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
jobs="${NOLKRILM_FUZZ_JOBS:-$(nproc)}"
build="$root/build-fuzz"
targets=(fuzz_execute fuzz_konton fuzz_kopplingstabell)

bash "$root/scripts/build.sh" "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DNOLKRILM_BUILD_FUZZ=ON -DNOLKRILM_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The engine writes mapping tables wherever a command names them: run the fuzzers as an unprivileged
# user in a scratch folder, so no generated path can reach anything that matters. That user may not
# be able to enter the clone (in root's home, say), so the scratch folder gets all the fuzzers use:
# the targets and, beside them as in the build, the staged data directory.
work="$(mktemp -d /tmp/nolkrilm-fuzz-run-XXXXXX)"
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
mkdir -p "$work/bin" "$work/tmp" "$work/tabeller"
for target in "${targets[@]}"; do cp "$build/bin/$target" "$work/bin/"; done
cp -R "$build/share" "$work/share"
run_as=()
if [ "$(id -u)" = 0 ]; then
    run_as=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
    chown 65534:65534 "$work/tmp" "$work/tabeller"
fi

# A fuzzer that cannot read its data directory answers every input with the same error, breaks no
# invariant and explores nothing: make sure that is not what the campaign does.
if ! "${run_as[@]}" test -r "$work/share/Nolk Delade filer/Kopplingstabell/command.xsd"; then
    echo "!! the fuzzing user cannot read the data directory $work/share" >&2
    exit 1
fi

extract() { # the CDATA section of the named parameter of an example command
    sed -n "/<parameter name=\"$2\"><!\[CDATA\[/,/\]\]>/p" "$1" |
        sed -e 's/.*<!\[CDATA\[//' -e 's/\]\]>.*//'
}

# The seed commands save and load their table at a relative path under the scratch folder.
shopt -s nullglob
status=0
summary=()
for target in "${targets[@]}"; do
    corpus="$work/$target"
    mkdir -p "$corpus"
    cp "$root/fuzz/corpus/$target/"* "$corpus/"
    for example in "$root"/examples/*.xml; do
        case "$target" in
        fuzz_execute) cp "$example" "$corpus/example-$(basename "$example")" ;;
        fuzz_konton) extract "$example" Konton >"$corpus/example-$(basename "$example")" ;;
        fuzz_kopplingstabell) extract "$example" Kopplingstabell >"$corpus/example-$(basename "$example")" ;;
        esac
    done
    find "$corpus" -size 0 -delete
    if ((${#run_as[@]})); then chown -R 65534:65534 "$corpus"; fi
    echo "== fuzzing $target for ${seconds}s in $jobs jobs"
    # Fork mode ignores crashes, timeouts and running out of memory unless told not to: each is a finding.
    if ! (cd "$work" && HOME="$work" TMPDIR="$work/tmp" "${run_as[@]}" "$work/bin/$target" \
            -fork="$jobs" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 \
            -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=16384 \
            -print_final_stats=1 -artifact_prefix="$work/$target-" "$corpus" >"$work/$target.log" 2>&1); then
        status=1
        mkdir -p "$build/findings"
        cp "$work/$target-"* "$build/findings/" 2>/dev/null || true
        tail -60 "$work/$target.log"
        echo "!! $target found a problem; inputs in $build/findings/"
    fi
    # The parent's last progress line counts the inputs of every job: "#<runs>: cov: ... corp: <n> ...".
    progress="$(grep -a -E '^#[0-9]+: ' "$work/$target.log" | tail -1 || true)"
    runs="$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$progress")"
    corpus_size="$(sed -nE 's/.* corp: ([0-9]+).*/\1/p' <<<"$progress")"
    echo "$progress"
    summary+=("$(printf '%-22s %12s inputs in %ss (%s jobs), corpus %s' "$target" "${runs:-?}" "$seconds" \
        "$jobs" "${corpus_size:-?}")")
    rm -rf "$work/tmp/"* "$work/tabeller/"*
done
echo "== inputs run per target"
printf '%s\n' "${summary[@]}"
exit $status
