// MIFARE Classic Tool text: "+Sector: N", then one line of 32 hex digits
// per block of the sector; '-' for a byte not read; sectors may be left out.
#include <algorithm>

#include "internal.hpp"

namespace vexa::card_image::detail {

namespace {
constexpr std::string_view kSectorHeader = "+Sector:";
constexpr char kUnknown = '-';
// Sector numbers of 40 or more are refused for every card size, and kMaxSectorDigits caps them at
// two digits.
constexpr unsigned kMaxSectors = 40;
constexpr unsigned kHexPerByte = 2;
constexpr std::size_t kMaxSectorDigits = 2;

// A sector header with the raw lines below it, kept until the card size is known.
struct Sector {
  unsigned number;
  unsigned header_line;
  std::vector<Line> blocks;
};
}  // namespace

bool sniff_mct(std::string_view content) {
  return looks_like_text(content) && first_content_line(content).starts_with(kSectorHeader);
}

// Works in two passes. The first groups lines under sector headers and checks the numbers; the
// second, once the card size is chosen, parses each block line.
ReadResult parse_mct(std::string_view content, const Context& ctx) {
  ctx.expect_type(CardType::kClassic, "");
  std::vector<Sector> sectors;
  for (const auto& line : split_lines(content)) {
    std::string_view text = trim(line.text);
    if (text.empty()) continue;
    if (text.substr(0, kSectorHeader.size()) == kSectorHeader) {
      std::string_view number = trim(text.substr(kSectorHeader.size()));
      unsigned n = 0;
      // The number is still built past a bad character, but ok is then false, so ctx.fail reports
      // it.
      bool ok = !number.empty() && number.size() <= kMaxSectorDigits;
      for (char c : number) {
        ok = ok && c >= '0' && c <= '9';
        n = n * kDecimalBase + static_cast<unsigned>(c - '0');
      }
      if (!ok || n >= kMaxSectors)
        ctx.fail(line_place(line.number), "bad sector number " + quote_text(number));
      for (const auto& s : sectors)
        if (s.number == n)
          ctx.fail(line_place(line.number), "sector " + std::to_string(n) + " again");
      sectors.push_back({n, line.number, {}});
      continue;
    }
    if (sectors.empty())
      ctx.fail(line_place(line.number), "data before the first \"+Sector: N\" line");
    // Every non-header line is a block line of the latest sector; its length and digits are
    // checked later.
    sectors.back().blocks.push_back({line.number, text});
  }
  if (sectors.empty()) ctx.fail("", "no \"+Sector: N\" line");

  unsigned highest = 0;
  for (const auto& s : sectors) highest = std::max(highest, s.number);
  ClassicSize size;
  // A size given in the options is kept and only checked against the highest sector. Otherwise the
  // size is the first of Mini, 1K and 2K whose sector_count exceeds the highest sector, or else
  // 4K.
  if (ctx.options.classic_size) {
    size = *ctx.options.classic_size;
    if (highest >= sector_count(size)) {
      const auto& s = *std::find_if(sectors.begin(), sectors.end(),
                                    [&](const Sector& x) { return x.number == highest; });
      ctx.fail(line_place(s.header_line), "sector " + std::to_string(highest) + " on a " +
                                              std::string(classic_size_name(size)) + " card");
    }
  } else {
    // The smallest card that has the highest sector present.
    size = ClassicSize::k4K;
    for (auto candidate : {ClassicSize::kMini, ClassicSize::k1K, ClassicSize::k2K}) {
      if (highest < sector_count(candidate)) {
        size = candidate;
        break;
      }
    }
  }

  ClassicImage image = ClassicImage::blank(size);
  // Cleared so that sectors left out of the file stay as unknown zero bytes.
  std::fill(image.data.begin(), image.data.end(), 0);
  std::fill(image.known.begin(), image.known.end(), false);
  std::vector<unsigned> block_lines(image.blocks(), 0);
  for (const auto& s : sectors) {
    // Lines past the sector's block count are not parsed, and the count check after this loop
    // reports both too many and too few lines.
    for (unsigned i = 0; i < s.blocks.size() && i < blocks_in_sector(s.number); ++i) {
      const Line& line = s.blocks[i];
      unsigned block = first_block(s.number) + i;
      block_lines[block] = line.number;
      if (line.text.size() != kClassicBlockSize * kHexPerByte) {
        ctx.fail(line_place(line.number),
                 std::to_string(line.text.size()) + " characters where a block has 32 hex digits");
      }
      for (unsigned b = 0; b < kClassicBlockSize; ++b) {
        char hi = line.text[b * kHexPerByte], lo = line.text[b * kHexPerByte + 1];
        // Only a "--" pair marks an unknown byte; a single '-' next to a hex digit fails as a bad
        // byte. Byte b starts at column 2b+1, so byte 3 is reported at column 7.
        if (hi == kUnknown && lo == kUnknown) continue;
        int h = hex_digit(hi), l = hex_digit(lo);
        if (h < 0 || l < 0) {
          ctx.fail(line_place(line.number),
                   "bad hex byte " + quote_text(line.text.substr(b * kHexPerByte, kHexPerByte)) +
                       " at column " + std::to_string(b * kHexPerByte + 1));
        }
        image.data[block * kClassicBlockSize + b] = static_cast<std::uint8_t>(h << kNibbleBits | l);
        image.known[block * kClassicBlockSize + b] = true;
      }
    }
    if (s.blocks.size() != blocks_in_sector(s.number)) {
      // The error is placed at the sector's last block line, or at its header if the sector has no
      // lines.
      unsigned at = s.blocks.empty() ? s.header_line : s.blocks.back().number;
      ctx.fail(line_place(at), "sector " + std::to_string(s.number) + " has " +
                                   std::to_string(s.blocks.size()) + " block lines, not " +
                                   std::to_string(blocks_in_sector(s.number)));
    }
  }
  check_classic(
      image, ctx, [&](unsigned block) { return line_place(block_lines[block]); }, false);
  return {std::move(image), Format::kMct, {}};
}

// Every sector of the card is written, so sectors left out when reading come back as lines of '-'.
// std::get throws if the image is not Classic.
std::string write_mct(const CardImage& card) {
  const auto& image = std::get<ClassicImage>(card);
  std::string out;
  for (unsigned s = 0; s < sector_count(image.size); ++s) {
    out += std::string(kSectorHeader) + " " + std::to_string(s) + "\n";
    for (unsigned b = first_block(s); b <= trailer_block(s); ++b) {
      for (unsigned i = 0; i < kClassicBlockSize; ++i) {
        out += image.byte_known(b, i) ? hex_byte(image.block(b)[i])
                                      : std::string(kHexPerByte, kUnknown);
      }
      out += '\n';
    }
  }
  return out;
}

}  // namespace vexa::card_image::detail
