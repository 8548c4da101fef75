#!/bin/bash
# The main job: sets up, builds the release preset's library, virtual reader
# and vexa tool (as they ship: without sanitizers, the tool finding the
# transport beside the library) and runs a short session with the tool
# against the virtual reader's default field (scripts/demo.sh). No reader
# needed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# Without the tests, whose packages are setup.sh --tests', and without the
# debug information, which only the package's debug archive needs
# (scripts/test.sh configures the same build with both again).
cmake --preset release -DVEXA_BUILD_TESTS=OFF -DVEXA_DEBUG_INFO=OFF >/dev/null
cmake --build --preset release -j 2 --target vexa_cli tevra_virtual
bash scripts/demo.sh build/release
