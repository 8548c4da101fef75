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

for preset in native win64 win32; do
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" || status=1
done

# ---- hardening: the fuzz target (its seeds and regressions once, then a
# bounded run of about a minute) and the stress test under ThreadSanitizer ----
for preset in fuzz tsan; do
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" || status=1
done
# ---- end of hardening ----

# ---- the packages ----
# The win64 and win32 runs above include their package tests (label
# "package"). The Linux package is made from the release preset, which has
# no sanitisers; its package tests run here, and the language bindings'
# (label "bindings": Python, .NET and Pascal against the unsanitised
# libvexa.so, and the NuGet package, which takes vexa.dll from build/win32
# and build/win64 above).
echo "=== release (the Linux package and the bindings) ==="
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -L 'package|bindings' -j "$jobs" || status=1
# ---- end of the packages ----
exit $status
