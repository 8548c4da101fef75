// libFuzzer target for the card-image readers.
//
// Input: one option byte, then the file's content.
//   bits 0-2  the file name (option_byte.hpp: a file of each format by its
//             extension, then the others; the name bits' value modulo the
//             count of names)
//   bits 3-4  the card type asked for: none, Classic, Ultralight, ISO 15693
//   bits 5-7  the format asked for: none, or one of kAllFormats
// A file that reads must give a file of every format that holds its card
// type, and each of those must read back, write again to the same bytes and
// keep all it read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "option_byte.hpp"
#include "vexa/card_image/formats.hpp"
#include "vexa/card_image/keys.hpp"

namespace {

using namespace vexa::card_image;
using namespace vexa::card_image::fuzzing;

constexpr unsigned kRawBlockSize = 4;

void check(bool condition) {
  if (!condition) std::abort();
}

void write_and_read_back(const CardImage& image, const std::string& name) {
  for (Format format : kAllFormats) {
    if (!format_supports(format, card_type_of(image))) continue;
    std::string first;
    try {
      first = write_image(image, format);
    } catch (const Error&) {
      continue;  // a card the format cannot hold (a 2K for Flipper, ...)
    }
    ReadOptions options;
    options.format = format;
    options.card_type = card_type_of(image);
    if (const auto* tag = std::get_if<Iso15693Image>(&image)) options.block_size = tag->block_size;
    // Our own files always read, write again to the same bytes, and keep
    // all of what they read (a raw image keeps a block size only of 4).
    ReadResult back = parse_image(first, name, options);
    check(write_image(back.image, format) == first);
    const auto* tag = std::get_if<Iso15693Image>(&back.image);
    if (!(tag && !format_info(format).tells_block_size && tag->block_size != kRawBlockSize))
      check(write_losses(back.image, format, name).empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  unsigned selector = data[0];
  std::string_view content(reinterpret_cast<const char*>(data + 1), size - 1);
  static const std::vector<std::string> names = fuzzing::file_names();
  const std::string& name = names[(selector & kNameBits) % names.size()];
  ReadOptions options;
  if (unsigned card = selector >> kCardShift & kCardBits)
    options.card_type = static_cast<CardType>(card - 1);
  if (unsigned format = selector >> kFormatShift; format > 0 && format <= std::size(kAllFormats))
    options.format = kAllFormats[format - 1];

  try {
    parse_key_dictionary(content, name);
  } catch (const Error&) {
  }
  try {
    parse_key_file(content, name);
  } catch (const Error&) {
  }
  ReadResult result;
  try {
    result = parse_image(content, name, options);
  } catch (const Error&) {
    return 0;
  }
  write_and_read_back(result.image, name);
  return 0;
}
