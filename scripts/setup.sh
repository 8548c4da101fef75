#!/bin/bash
# Installs the Debian packages the build and the tests need (as root), and
# only those that are missing.
#   setup.sh           what the main job needs: the release preset's library,
#                      virtual reader and vexa tool, and the demo session
#   setup.sh --tests   and what the tests need beyond that: the Windows
#                      cross compilers and wine (with 32-bit wine,
#                      wine32:i386, after adding the i386 architecture),
#                      clang for the fuzz targets, GoogleTest, Unicorn, and the
#                      bindings' tool chains (Mono, NuGet, Free Pascal, Python's
#                      build and test modules), and zsh, whose completion of vexa is tested
#                      as bash's is
set -euo pipefail

packages=(cmake ninja-build g++ libcli11-dev nlohmann-json3-dev python3)
test_packages=(
  pkg-config ccache file
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine64 wine32:i386 googletest libunicorn-dev
  clang libclang-rt-14-dev libbenchmark-dev lld llvm valgrind clang-tools-14 clang-format-14
  mono-mcs mono-runtime nuget fp-compiler
  python3-venv python3-pytest python3-build python3-wheel python3-setuptools zsh
)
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
