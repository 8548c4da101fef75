// The table of dump formats: one row a format. A new format is its file
// under formats/ (its sniff, parse and write), its Format value and a row
// here; docs/card-images.md ("Adding a dump format") lists the rest.
#include <array>

#include "internal.hpp"

namespace vexa::card_image {

namespace detail {
// Defined by each format's file under formats/.
bool sniff_binary(std::string_view content);
ReadResult parse_binary(std::string_view content, const Context& ctx);
std::string write_binary(const CardImage& image);
bool sniff_eml(std::string_view content);
ReadResult parse_eml(std::string_view content, const Context& ctx);
std::string write_eml(const CardImage& image);
bool sniff_proxmark_json(std::string_view content);
ReadResult parse_proxmark_json(std::string_view content, const Context& ctx);
std::string write_proxmark_json(const CardImage& image);
bool sniff_mct(std::string_view content);
ReadResult parse_mct(std::string_view content, const Context& ctx);
std::string write_mct(const CardImage& image);
bool sniff_flipper(std::string_view content);
ReadResult parse_flipper(std::string_view content, const Context& ctx);
std::string write_flipper(const CardImage& image);
}  // namespace detail

namespace {

using namespace detail;
using enum CardType;
using Cards = ShortList<CardType, kCardTypes>;
constexpr Cards kEveryCard = {kClassic, kUltralight, kIso15693};
constexpr bool kTellsBlockSize = true, kConclusive = true, kAnyBytes = true;

// {format, name, description, extensions, card types, whether its files say
// a tag's block size}, sniff, parse, write, whether the sniff settles it,
// whether any bytes may be such a file.
// clang-format off
constexpr FormatRow kRows[] = {
    {{Format::kBinary, "bin", "raw binary", {".bin", ".mfd", ".dump"}, kEveryCard,
      !kTellsBlockSize},
     sniff_binary, parse_binary, write_binary, kConclusive, kAnyBytes},
    {{Format::kEml, "eml", "Proxmark3 eml", {".eml"}, kEveryCard, kTellsBlockSize},
     sniff_eml, parse_eml, write_eml, !kConclusive, !kAnyBytes},
    {{Format::kProxmarkJson, "json", "Proxmark3 JSON", {".json"}, kEveryCard, kTellsBlockSize},
     sniff_proxmark_json, parse_proxmark_json, write_proxmark_json, kConclusive, !kAnyBytes},
    {{Format::kMct, "mct", "MIFARE Classic Tool", {".mct", ".txt"}, Cards{kClassic},
      kTellsBlockSize},
     sniff_mct, parse_mct, write_mct, kConclusive, !kAnyBytes},
    {{Format::kFlipper, "nfc", "Flipper NFC", {".nfc"}, kEveryCard, kTellsBlockSize},
     sniff_flipper, parse_flipper, write_flipper, kConclusive, !kAnyBytes},
};
// clang-format on

constexpr auto kOrder = [] {
  std::array<Format, std::size(kRows)> order{};
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = kRows[i].info.format;
  return order;
}();

}  // namespace

const std::span<const Format> kAllFormats = kOrder;

std::span<const FormatRow> detail::format_rows() { return kRows; }

}  // namespace vexa::card_image
