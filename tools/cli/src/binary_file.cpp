// The bitness of a library file, from its header: ELF (Linux) or PE
// (Windows), whichever platform the tool runs on.
#include <array>
#include <cstdint>
#include <fstream>

#include "system.h"

namespace vexa::cli::sys {
namespace {

// ELF: "\x7fELF", then the class byte.
constexpr std::array<char, 4> kElfMagic = {0x7f, 'E', 'L', 'F'};
constexpr std::streamoff kElfClassAt = 4;
constexpr int kElfClass32 = 1;
constexpr int kElfClass64 = 2;
// PE: "MZ", the offset of "PE\0\0" at 0x3C, then the COFF header (20
// bytes) and the optional header's magic.
constexpr std::array<char, 2> kDosMagic = {'M', 'Z'};
constexpr std::streamoff kPeOffsetAt = 0x3C;
constexpr std::array<char, 4> kPeMagic = {'P', 'E', 0, 0};
constexpr std::streamoff kOptionalMagicAfterPe = 4 + 20;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr int kBitsPerByte = 8;

template <std::size_t N>
bool readAt(std::ifstream& in, std::streamoff at, std::array<char, N>& into) {
  in.seekg(at);
  return static_cast<bool>(in.read(into.data(), N));
}

std::uint32_t littleEndian(const auto& bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;)
    value = (value << kBitsPerByte) | static_cast<std::uint8_t>(bytes[i]);
  return value;
}

}  // namespace

int bitsOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::array<char, 4> magic{};
  if (!in || !readAt(in, 0, magic)) return kUnknownBits;
  if (magic == kElfMagic) {
    std::array<char, 1> elfClass{};
    if (!readAt(in, kElfClassAt, elfClass)) return kUnknownBits;
    if (elfClass[0] == kElfClass32) return k32Bits;
    if (elfClass[0] == kElfClass64) return k64Bits;
    return kUnknownBits;
  }
  if (magic[0] != kDosMagic[0] || magic[1] != kDosMagic[1]) return kUnknownBits;
  std::array<char, 4> offset{};
  std::array<char, 4> pe{};
  std::array<char, 2> optional{};
  if (!readAt(in, kPeOffsetAt, offset)) return kUnknownBits;
  const auto at = static_cast<std::streamoff>(littleEndian(offset));
  if (!readAt(in, at, pe) || pe != kPeMagic) return kUnknownBits;
  if (!readAt(in, at + kOptionalMagicAfterPe, optional)) return kUnknownBits;
  const auto kind = littleEndian(optional);
  if (kind == kPe32Magic) return k32Bits;
  if (kind == kPe32PlusMagic) return k64Bits;
  return kUnknownBits;
}

}  // namespace vexa::cli::sys
