#!/bin/bash
# Sets up, builds every preset and runs every test:
#   native  libvexa.so under ASan/UBSan, the virtual reader, the tools
#   win64   the 64-bit DLL, its tests under 64-bit wine; the bridge with the
#           32-bit host and the 32-bit virtual reader
#   win32   the product DLL: its tests under 32-bit wine, its tables, and the
#           case tables under x86 emulation
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests

jobs=$(nproc)
status=0
# Wine makes its prefix on first use; make it once here rather than in
# several tests starting at the same moment. It is a 64-bit prefix with a
# 32-bit side: the win64 and win32 tests share it.
bash cmake/wine-run.sh --prepare >/dev/null 2>&1 || true
# Then one wine server, and one set of wine's services, for the whole run.
# Started here, with no output to inherit, the services never hold a build
# step's or a test's output open, and no program starts while a server
# winds down.
bash cmake/wine-run.sh --serve </dev/null >/dev/null 2>&1 || true
trap 'bash cmake/wine-run.sh --stop >/dev/null 2>&1 || true' EXIT

# The processor time (user and system) of the programs this script has run
# and waited for, in clock ticks: the honest measure of a stage's cost on a
# machine shared with other work, where the wall-clock time is not.
ticks_per_second=$(getconf CLK_TCK)
cpu_ticks() {
  local stat fields
  read -r stat </proc/$$/stat
  read -ra fields <<<"${stat##*) }"  # from the third field, the state, on
  echo $((fields[13] + fields[14]))  # cutime + cstime
}
minutes() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

# One stage: a preset's build and its tests. Its line of the summary gives the
# tests passed and failed, the time and the processor time; a build that
# fails fails the stage.
summary=()
run_stage() {  # name preset [ctest arguments...]
  local name=$1 preset=$2
  shift 2
  local start=$SECONDS start_cpu passed=- failed=- result=ok log rc
  start_cpu=$(cpu_ticks)
  echo "=== $name ==="
  log=$(mktemp)
  if cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs"; then
    set +e
    ctest --preset "$preset" -j "$jobs" "$@" 2>&1 | tee "$log"
    rc=${PIPESTATUS[0]}
    set -e
    local counts
    counts=$(sed -n 's/.*tests passed, \([0-9]*\) tests\? failed out of \([0-9]*\).*/\1 \2/p' "$log")
    if [[ -n $counts ]]; then
      failed=${counts% *}
      passed=$((${counts#* } - failed))
    fi
    if ((rc != 0)); then
      result=failed
      status=1
    fi
  else
    result="build failed"
    status=1
  fi
  rm -f "$log"
  local seconds=$((SECONDS - start)) cpu=$((($(cpu_ticks) - start_cpu) / ticks_per_second))
  summary+=("$(printf '%-10s %-14s %7s %7s %8s %8s' "$name" "$result" "$passed" "$failed" \
    "$(minutes $seconds)" "$(minutes $cpu)")")
}

for preset in native win64 win32; do
  run_stage "$preset" "$preset"
done

# ---- hardening: every fuzz target (its seeds and regressions once, then a
# bounded run of a fixed number of inputs) and the stress test under
# ThreadSanitizer ----
run_stage fuzz fuzz
run_stage tsan tsan
# ---- end of hardening ----

# ---- the packages ----
# The win64 and win32 runs above include their package tests (label
# "package"). The Linux package is made from the release preset, which has
# no sanitisers; its package tests run here, and the language bindings'
# (label "bindings": Python, .NET and Pascal against the unsanitised
# libvexa.so, and the NuGet package, which takes vexa.dll from build/win32
# and build/win64 above).
run_stage release release -L 'package|bindings'
# ---- end of the packages ----

echo
echo "=== summary ==="
printf '%-10s %-14s %7s %7s %8s %8s\n' stage result passed failed time cpu
printf '%s\n' "${summary[@]}"
printf 'total %s (cpu %s), %s\n' "$(minutes $SECONDS)" "$(minutes $(($(cpu_ticks) / ticks_per_second)))" \
  "$( ((status == 0)) && echo "every stage passed" || echo "FAILED")"
exit $status
