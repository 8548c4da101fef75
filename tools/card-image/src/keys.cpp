// Key dictionaries (text as the Proxmark3 .dic files, or 6 bytes a key) and
// the Proxmark3 key file of a MIFARE Classic.
#include "vexa/card_image/keys.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "text.hpp"

namespace vexa::card_image {

namespace {

// Line ends, tabs and printable ASCII only; one byte outside these makes the whole content read as
// binary keys.
bool is_text_byte(char c) {
  auto u = static_cast<unsigned char>(c);
  return u == '\n' || u == '\r' || u == '\t' || (u >= ' ' && u < 0x7F);
}

// Linear search keeps each key once, in the order of its first appearance.
void add_unique(std::vector<Key>& keys, const Key& key) {
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
}

Key key_from(const std::uint8_t* bytes) {
  Key key{};
  std::copy(bytes, bytes + kKeySize, key.begin());
  return key;
}

constexpr std::size_t kKeyHexDigits = kKeySize * 2;

}  // namespace

std::vector<Key> parse_key_dictionary(std::string_view content, std::string_view name) {
  std::vector<Key> keys;
  // Empty content counts as text and yields no keys.
  bool text = std::all_of(content.begin(), content.end(), is_text_byte);
  if (!text) {
    // A length that is not a whole number of keys fails at its end, e.g. 13 bytes fail at byte 13.
    if (content.size() % kKeySize) {
      detail::fail(name, detail::byte_place(content.size()),
                   std::to_string(content.size()) + " bytes: a binary key file has 6 bytes a key");
    }
    for (std::size_t at = 0; at < content.size(); at += kKeySize)
      add_unique(keys, key_from(reinterpret_cast<const std::uint8_t*>(content.data()) + at));
    return keys;
  }
  for (const auto& line : detail::split_lines(content)) {
    std::string_view body = detail::trim(line.text);
    if (body.empty() || body.front() == '#') continue;
    // The key is the first 12 characters and the rest must be blank or a '#' comment:
    // "FFFFFFFFFFFF # default" passes, "FFFFFFFFFFFFAA" fails.
    std::string_view hex = body.substr(0, std::min(body.size(), kKeyHexDigits));
    std::string_view rest = detail::trim(body.substr(hex.size()));
    if (hex.size() < kKeyHexDigits || (!rest.empty() && rest.front() != '#')) {
      detail::fail(name, detail::line_place(line.number),
                   "expected a key of 12 hex digits, found " + detail::quote_text(body));
    }
    std::string why;
    // Those 12 characters may still hold a non-hex character, reported with its column.
    auto bytes = detail::parse_hex(hex, &why);
    if (!bytes) detail::fail(name, detail::line_place(line.number), why);
    add_unique(keys, key_from(bytes->data()));
  }
  return keys;
}

std::vector<Key> read_key_dictionary(const std::filesystem::path& path) {
  // Binary mode keeps CR bytes, so text detection sees the file as stored; split_lines drops them
  // later.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(path.string() + ": cannot open the file");
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parse_key_dictionary(content, path.string());
}

std::string write_key_dictionary(const std::vector<Key>& keys) {
  std::string out;
  for (const auto& key : keys) out += detail::to_hex(key) + "\n";
  return out;
}

SectorKeys sector_keys(const ClassicImage& image) {
  SectorKeys keys;
  // Unknown keys stay empty entries, keeping one slot per sector.
  for (unsigned s = 0; s < sector_count(image.size); ++s) {
    keys.a.push_back(image.key_a(s));
    keys.b.push_back(image.key_b(s));
  }
  return keys;
}

void apply_sector_keys(ClassicImage& image, const SectorKeys& keys) {
  // Only known keys are applied; an empty entry, or a sector past either list, keeps the image's
  // own key.
  for (unsigned s = 0; s < sector_count(image.size) && s < keys.a.size(); ++s) {
    if (keys.a[s]) image.set_key(s, KeyType::kA, keys.a[s]);
    if (s < keys.b.size() && keys.b[s]) image.set_key(s, KeyType::kB, keys.b[s]);
  }
}

std::string write_key_file(const SectorKeys& keys) {
  std::string out;
  // All A keys, then all B keys; an unknown key is written as kDefaultKey, so 16 sectors give 192
  // bytes.
  for (const auto* list : {&keys.a, &keys.b}) {
    for (const auto& key : *list) {
      const Key& k = key ? *key : kDefaultKey;
      out.append(k.begin(), k.end());
    }
  }
  return out;
}

SectorKeys parse_key_file(std::string_view content, std::string_view name) {
  constexpr std::size_t kPerSector = 2 * kKeySize;
  std::optional<ClassicSize> size;
  // Accepted only at 12 bytes a sector for a count that classic_size_from_sectors knows, e.g. 192
  // bytes for 16 sectors.
  if (content.size() % kPerSector == 0)
    size = classic_size_from_sectors(static_cast<unsigned>(content.size() / kPerSector));
  if (!size) {
    detail::fail(name, detail::byte_place(content.size()),
                 std::to_string(content.size()) +
                     " bytes: a key file has 12 bytes a sector for 5, 16, 32 or 40 sectors");
  }
  unsigned sectors = sector_count(*size);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
  SectorKeys keys;
  for (unsigned s = 0; s < sectors; ++s) {
    keys.a.push_back(key_from(bytes + s * kKeySize));
    // B keys follow all A keys: with 16 sectors, sector 2's key B starts at byte (16 + 2) * 6 =
    // 108. Every entry comes back as a known key, defaults included.
    keys.b.push_back(key_from(bytes + (sectors + s) * kKeySize));
  }
  return keys;
}

}  // namespace vexa::card_image
