// Proxmark3 emulator text (.eml): one hex line per block (a 16-byte block
// of a Classic, a 4-byte page of an Ultralight after the 56-byte dump header
// as 14 lines, an ISO 15693 block); '#' lines ignored; no final newline.
#include <algorithm>

#include "internal.hpp"

namespace vexa::card_image::detail {

namespace {
// Caps a line at 64 bytes, that is 128 hex digits.
constexpr std::size_t kMaxLineBytes = 64;

// Keeps each block's source line so that later errors can point at it.
struct Unit {
  unsigned line;
  Bytes bytes;
};

// Joins lines with '\n'; an empty list gives an empty string.
std::string lines_text(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}
}  // namespace

// Text whose every line is hex digits (or a '#' comment).
bool sniff_eml(std::string_view content) {
  // Blank and '#' lines are skipped, but at least one hex line is needed, so a file of comments
  // alone is not eml.
  if (!looks_like_text(content)) return false;
  bool any = false;
  for (const auto& line : split_lines(content)) {
    std::string_view text = trim(line.text);
    if (text.empty() || text.front() == '#') continue;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return hex_digit(c) >= 0; }))
      return false;
    any = true;
  }
  return any;
}

ReadResult parse_eml(std::string_view content, const Context& ctx) {
  std::vector<Unit> units;
  for (const auto& line : split_lines(content)) {
    std::string_view text = trim(line.text);
    if (text.empty() || text.front() == '#') continue;
    std::string why;
    auto bytes = parse_hex(text, &why);
    if (!bytes) ctx.fail(line_place(line.number), why);
    if (bytes->size() > kMaxLineBytes)
      ctx.fail(line_place(line.number), std::to_string(bytes->size()) + " bytes on one line");
    // Every data line must have as many bytes as the first. The message counts hex digits, the
    // first line's bytes times 2.
    if (!units.empty() && bytes->size() != units.front().bytes.size()) {
      ctx.fail(line_place(line.number), std::to_string(text.size()) +
                                            " hex digits where the lines above have " +
                                            std::to_string(units.front().bytes.size() * 2));
    }
    units.push_back({line.number, std::move(*bytes)});
  }
  if (units.empty()) ctx.fail("", "no data lines");
  std::size_t width = units.front().bytes.size();
  unsigned last_line = units.back().line;

  std::string all;
  for (const auto& unit : units) all.append(unit.bytes.begin(), unit.bytes.end());

  // 16-byte lines make a Classic. 4-byte lines that form an Ultralight layout make an Ultralight.
  // Anything else is ISO 15693, with the line width as its block size.
  CardType type = width == kClassicBlockSize                         ? CardType::kClassic
                  : width == kPageSize && looks_like_ultralight(all) ? CardType::kUltralight
                                                                     : CardType::kIso15693;
  if (ctx.options.card_type && *ctx.options.card_type != type) {
    // Only the 4-byte lines leave the choice open.
    if (width == kPageSize && *ctx.options.card_type != CardType::kClassic) {
      type = *ctx.options.card_type;
    } else {
      ctx.expect_type(type, line_place(units.front().line));
    }
  }

  ReadResult result{ClassicImage{}, Format::kEml, {}};
  switch (type) {
    case CardType::kClassic: {
      // One line per block, so the block count is the line count.
      auto size = classic_size_from_blocks(static_cast<unsigned>(units.size()));
      if (!size) {
        ctx.fail(line_place(last_line), std::to_string(units.size()) +
                                            " blocks: a MIFARE Classic image has 20, 64, 128 "
                                            "or 256");
      }
      auto image = classic_from_bytes(reinterpret_cast<const std::uint8_t*>(all.data()), *size);
      // The block index equals the unit index, so each block's errors point at its own line.
      check_classic(
          image, ctx, [&](unsigned block) { return line_place(units[block].line); }, true);
      result.image = std::move(image);
      break;
    }
    case CardType::kUltralight:
      result.image = parse_ultralight_dump(all, ctx, [&](std::size_t offset) {
        // Offsets past the data map to the last line. Example: 236 bytes over 59 lines with offset
        // 236 gives index 59, which is units.size().
        return offset / width < units.size() ? line_place(units[offset / width].line)
                                             : line_place(last_line);
      });
      break;
    case CardType::kIso15693: {
      if (units.size() > kMaxIso15693Blocks) {
        // Points at the first line beyond the 256th.
        ctx.fail(line_place(units[kMaxIso15693Blocks].line),
                 std::to_string(units.size()) + " blocks: an ISO 15693 tag has at most 256");
      }
      if (width > kMaxIso15693BlockSize)
        ctx.fail(line_place(units.front().line), std::to_string(width) + "-byte blocks");
      Iso15693Image image;
      image.block_size = static_cast<unsigned>(width);
      image.data.assign(all.begin(), all.end());
      image.uid = iso15693_uid_from_name(ctx.name);
      result.image = std::move(image);
      break;
    }
  }
  return result;
}

std::string write_eml(const CardImage& image) {
  std::vector<std::string> lines;
  auto add_units = [&](const std::uint8_t* bytes, std::size_t size, std::size_t width) {
    // A remainder shorter than width is not written.
    for (std::size_t at = 0; at + width <= size; at += width)
      lines.push_back(to_hex(bytes + at, width));
  };
  if (const auto* classic = std::get_if<ClassicImage>(&image)) {
    Bytes bytes = proxmark_classic_bytes(*classic);
    add_units(bytes.data(), bytes.size(), kClassicBlockSize);
  } else if (const auto* ul = std::get_if<UltralightImage>(&image)) {
    // Unlike write_binary, eml always writes the header, so reading it back takes the header
    // layout whenever the page count agrees.
    std::string header = ultralight_dump_header(*ul);
    add_units(reinterpret_cast<const std::uint8_t*>(header.data()), header.size(), kPageSize);
    add_units(ul->pages.data(), ul->pages.size(), kPageSize);
  } else {
    const auto& tag = std::get<Iso15693Image>(image);
    add_units(tag.data.data(), tag.data.size(), tag.block_size);
  }
  return lines_text(lines);
}

}  // namespace vexa::card_image::detail
