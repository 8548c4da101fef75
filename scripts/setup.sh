#!/bin/bash
# Installs the Debian packages the build and the tests need (as root), and
# only those that are missing.
#   setup.sh           what the build and the main job need
#   setup.sh --tests   and what the tests need beyond that: 32-bit wine
#                      (wine32:i386, after adding the i386 architecture), so
#                      that the 32-bit programs run as well as the 64-bit ones,
#                      and zsh, whose completion of vexa is tested as bash's is
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine64 googletest libunicorn-dev nlohmann-json3-dev libcli11-dev
  clang libclang-rt-14-dev libbenchmark-dev lld llvm python3 valgrind file
  mono-mcs mono-runtime clang-tools-14
  python3-venv python3-pytest python3-build python3-wheel python3-setuptools nuget fp-compiler
)
test_packages=(wine32:i386 zsh)
foreign_architecture=i386

for_tests=false
case "${1:-}" in
  --tests) for_tests=true ;;
  "") ;;
  *) echo "setup: unknown option $1 (only --tests)" >&2; exit 2 ;;
esac

must_be_root() {
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: run as root to $1" >&2
    exit 1
  fi
}

if $for_tests; then
  packages+=("${test_packages[@]}")
  if ! dpkg --print-foreign-architectures | grep -qx "$foreign_architecture"; then
    must_be_root "add the $foreign_architecture architecture for 32-bit wine"
    echo "setup: adding the $foreign_architecture architecture"
    dpkg --add-architecture "$foreign_architecture"
  fi
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  must_be_root "install packages"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "setup: all packages present"
fi
