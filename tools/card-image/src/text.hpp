// Internal helpers of the readers and writers: hex text, lines with their
// numbers, and the one-line errors that name the file and the place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexa/card_image/formats.hpp"

namespace vexa::card_image::detail {

inline constexpr unsigned kNibbleBits = 4;
inline constexpr unsigned kByteBits = 8;
inline constexpr unsigned kDecimalBase = 10;

// "<file>: <place>: <problem>"
std::string located(std::string_view file, std::string_view place, std::string_view problem);
[[noreturn]] void fail(std::string_view file, std::string_view place, std::string_view problem);

std::string line_place(unsigned line);
std::string byte_place(std::size_t offset);

// One hex digit's value, or -1.
int hex_digit(char c);
// Uppercase, no separators.
std::string to_hex(const std::uint8_t* bytes, std::size_t size);
inline std::string to_hex(const std::vector<std::uint8_t>& bytes) {
  return to_hex(bytes.data(), bytes.size());
}
template <std::size_t N>
std::string to_hex(const std::array<std::uint8_t, N>& bytes) {
  return to_hex(bytes.data(), N);
}
// Uppercase pairs separated by single spaces ("04 00").
std::string to_spaced_hex(const std::uint8_t* bytes, std::size_t size);
std::string hex_byte(std::uint8_t byte);

// Parses hex digits only (no separators); nullopt with the reason in `why`.
std::optional<std::vector<std::uint8_t>> parse_hex(std::string_view text, std::string* why);

struct Line {
  unsigned number;        // 1-based
  std::string_view text;  // without CR/LF
};
// Splits at LF, drops a CR before it; a final line without LF counts.
std::vector<Line> split_lines(std::string_view content);

// Printable characters (UTF-8 beyond ASCII, as in a card's name or a
// comment), tabs and line ends only: no control byte, no malformed sequence.
bool looks_like_text(std::string_view content);
// The first line that is neither blank nor a '#' comment, trimmed.
std::string_view first_content_line(std::string_view content);

std::string_view trim(std::string_view text);
bool starts_with_ci(std::string_view text, std::string_view prefix);
std::string quote_text(std::string_view text);  // 'text', shortened if long

}  // namespace vexa::card_image::detail
