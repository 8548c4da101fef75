// Key dictionaries and the Proxmark3 key file of a MIFARE Classic.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexa/card_image/image.hpp"

namespace vexa::card_image {

// Text: one 12-hex-digit key a line, '#' comments (whole-line or after the
// key), blank lines; binary: 6 bytes a key. Which one from the content.
// Duplicates are dropped, the first place kept. Errors name file and line.
std::vector<Key> parse_key_dictionary(std::string_view content, std::string_view name);
std::vector<Key> read_key_dictionary(const std::filesystem::path& path);
std::string write_key_dictionary(const std::vector<Key>& keys);  // text, one a line

// The keys of each sector; nullopt where not known.
struct SectorKeys {
  std::vector<std::optional<Key>> a;
  std::vector<std::optional<Key>> b;
  bool operator==(const SectorKeys&) const = default;
};
SectorKeys sector_keys(const ClassicImage& image);
void apply_sector_keys(ClassicImage& image, const SectorKeys& keys);

// Proxmark3 key file: every key A by sector, then every key B (6 bytes
// each; 5, 16, 32 or 40 sectors). Unknown keys are written FFFFFFFFFFFF.
std::string write_key_file(const SectorKeys& keys);
SectorKeys parse_key_file(std::string_view content, std::string_view name);

}  // namespace vexa::card_image
