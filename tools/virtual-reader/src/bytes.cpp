/*
 * Converts byte strings to upper-case hex text, with or without single spaces between bytes, and
 * parses hex text back into bytes two digits at a time.
 */
#include "bytes.h"

namespace vexa::virtual_reader {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";
constexpr int kNibbleBits = 4;
constexpr std::uint8_t kNibbleMask = 0x0F;
constexpr int kDecimalDigits = 10;

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + kDecimalDigits;
  if (c >= 'A' && c <= 'F') return c - 'A' + kDecimalDigits;
  return -1;
}

bool isSeparator(char c) { return c == ' ' || c == ':' || c == '-'; }

}  // namespace

std::string toHex(ByteView bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> kNibbleBits]);
    out.push_back(kDigits[b & kNibbleMask]);
  }
  return out;
}

// Spaces go only between bytes, so there is no leading or trailing space, and an empty view gives
// an empty string.
std::string toSpacedHex(ByteView bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (std::uint8_t b : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[b >> kNibbleBits]);
    out.push_back(kDigits[b & kNibbleMask]);
  }
  return out;
}

std::optional<Bytes> parseHex(std::string_view text) {
  Bytes out;
  // high holds the first digit of a pending byte, or -1 between bytes. A separator is accepted
  // only between bytes, so "AA:01" and "AA 01" give AA 01, while "AA:0 1" fails. Empty text gives
  // an empty result.
  int high = -1;
  for (char c : text) {
    if (isSeparator(c)) {
      if (high >= 0) return std::nullopt;  // a separator inside a byte
      continue;
    }
    int value = digitValue(c);
    if (value < 0) return std::nullopt;
    if (high < 0) {
      high = value;
    } else {
      out.push_back(static_cast<std::uint8_t>((high << kNibbleBits) | value));
      high = -1;
    }
  }
  // A dangling digit, as in "ABC", fails the whole parse rather than being dropped.
  if (high >= 0) return std::nullopt;
  return out;
}

}  // namespace vexa::virtual_reader
