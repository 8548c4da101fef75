#!/bin/bash
# Installs the Debian packages the build and the tests need (as root), and
# only those that are missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine64 googletest libunicorn-dev nlohmann-json3-dev libcli11-dev
  clang libclang-rt-14-dev libbenchmark-dev lld llvm python3 valgrind file
  mono-mcs mono-runtime clang-tools-14
  python3-venv python3-pytest python3-build python3-wheel python3-setuptools nuget fp-compiler
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: run as root to install packages" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "setup: all packages present"
fi
