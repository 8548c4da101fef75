// The helpers of text.hpp: hex text, lines, text recognition and the
// one-line errors.
#include "text.hpp"

#include <cctype>

namespace vexa::card_image::detail {

namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr unsigned kNibbleMask = 0x0F;
constexpr unsigned kDecimalDigitValue = 10;
constexpr std::size_t kQuoteLimit = 40;

// The bytes after a UTF-8 lead byte, or -1 for a byte no character starts with.
int utf8_continuations(unsigned char lead) {
  // UTF-8 leads: C2 to DF start 2-byte, E0 to EF 3-byte and F0 to F4 4-byte characters;
  // continuation bytes 80 to BF, C0, C1 and F5 and above start none.
  constexpr unsigned char kTwo = 0xC2, kThree = 0xE0, kFour = 0xF0, kPast = 0xF5;
  if (lead < kTwo) return -1;
  if (lead < kThree) return 1;
  if (lead < kFour) return 2;
  if (lead < kPast) return 3;
  return -1;
}
}  // namespace

std::string located(std::string_view file, std::string_view place, std::string_view problem) {
  std::string message(file);
  if (!place.empty()) {
    message += ": ";
    message += place;
  }
  message += ": ";
  message += problem;
  return message;
}

void fail(std::string_view file, std::string_view place, std::string_view problem) {
  throw Error(located(file, place, problem));
}

std::string line_place(unsigned line) { return "line " + std::to_string(line); }
std::string byte_place(std::size_t offset) { return "byte " + std::to_string(offset); }

// Returns -1 for anything but 0-9, a-f and A-F, which parse_hex reports as a bad digit.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + static_cast<int>(kDecimalDigitValue);
  if (c >= 'A' && c <= 'F') return c - 'A' + static_cast<int>(kDecimalDigitValue);
  return -1;
}

std::string to_hex(const std::uint8_t* bytes, std::size_t size) {
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // High nibble first: 0x4A gives "4A".
    text += kHexDigits[bytes[i] >> kNibbleBits];
    text += kHexDigits[bytes[i] & kNibbleMask];
  }
  return text;
}

std::string hex_byte(std::uint8_t byte) { return to_hex(&byte, 1); }

std::string to_spaced_hex(const std::uint8_t* bytes, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    if (i) text += ' ';
    text += hex_byte(bytes[i]);
  }
  return text;
}

// Odd lengths fail before any digit is read, so no partial bytes result.
std::optional<std::vector<std::uint8_t>> parse_hex(std::string_view text, std::string* why) {
  if (text.size() % 2) {
    *why = "odd number of hex digits (" + std::to_string(text.size()) + ")";
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    int digit = hex_digit(text[i]);
    if (digit < 0) {
      *why =
          "bad hex digit " + quote_text(text.substr(i, 1)) + " at column " + std::to_string(i + 1);
      return std::nullopt;
    }
    // Each digit shifts into its zero-started byte: "A5" gives 0x0A after the first digit, then
    // 0xA5; the column in an error counts from 1.
    bytes[i / 2] = static_cast<std::uint8_t>((bytes[i / 2] << kNibbleBits) | digit);
  }
  return bytes;
}

std::vector<Line> split_lines(std::string_view content) {
  std::vector<Line> lines;
  unsigned number = 0;
  while (!content.empty()) {
    std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back({++number, line});
    if (end == std::string_view::npos) break;
    content.remove_prefix(end + 1);
  }
  return lines;
}

bool looks_like_text(std::string_view content) {
  constexpr unsigned char kDelete = 0x7F, kContinuationMask = 0xC0, kContinuation = 0x80;
  for (std::size_t i = 0; i < content.size(); ++i) {
    const auto u = static_cast<unsigned char>(content[i]);
    if (u == '\n' || u == '\r' || u == '\t' || (u >= ' ' && u < kDelete)) continue;
    if (u == kDelete) return false;
    const int more = utf8_continuations(u);
    // A lead must have all its continuation bytes inside content: a 2-byte lead as the last byte
    // fails.
    if (more < 0 || i + more >= content.size()) return false;
    for (int k = 1; k <= more; ++k) {
      if ((static_cast<unsigned char>(content[i + k]) & kContinuationMask) != kContinuation)
        return false;
    }
    // Skips the continuation bytes just checked; the loop's increment then moves past the
    // character.
    i += more;
  }
  return true;
}

std::string_view first_content_line(std::string_view content) {
  for (const auto& line : split_lines(content)) {
    std::string_view text = trim(line.text);
    // Returns a view into content, or an empty view when only blank and comment lines exist.
    if (!text.empty() && text.front() != '#') return text;
  }
  return {};
}

std::string_view trim(std::string_view text) {
  // Passes unsigned values to std::isspace, so bytes above 0x7F never reach it as negative chars.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  // Compares byte by byte through std::tolower, so only single-byte letters match regardless of
  // case.
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

std::string quote_text(std::string_view text) {
  std::string out = "'";
  // Keeps at most 40 characters, shows each non-printable byte as \xHH, e.g. a tab as \x09, and
  // adds "..." when the text was cut.
  for (char c : text.substr(0, kQuoteLimit)) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isprint(u)) {
      out += c;
    } else {
      out += "\\x" + hex_byte(u);
    }
  }
  if (text.size() > kQuoteLimit) out += "...";
  return out + "'";
}

}  // namespace vexa::card_image::detail
