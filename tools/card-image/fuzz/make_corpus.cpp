// Writes the fuzzer's seed corpus: the test samples of every card type in
// every format that holds it, each behind the option byte fuzz_target.cpp
// reads (the file name by its extension, no card type or format asked).
//
//   card_image_make_corpus tools/card-image/fuzz/corpus
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "../tests/samples.hpp"
#include "option_byte.hpp"
#include "vexa/card_image/keys.hpp"

using namespace vexa::card_image;

namespace {
using namespace fuzzing;

// The option byte that names the file `index` of fuzzing::file_names().
unsigned name_selector(std::size_t index) {
  if (index > kNameBits) {
    std::cerr << "card_image_make_corpus: file name " << index
              << " is past the option byte's name bits; widen them (option_byte.hpp)\n";
    std::exit(1);
  }
  return static_cast<unsigned>(index);
}

unsigned format_selector(Format format) {
  const auto at = std::find(kAllFormats.begin(), kAllFormats.end(), format);
  return name_selector(static_cast<std::size_t>(at - kAllFormats.begin()));
}

unsigned other_name_selector(std::size_t other) {
  return name_selector(kAllFormats.size() + other);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: card_image_make_corpus DIR\n";
    return 2;
  }
  std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  unsigned count = 0;
  auto put = [&](unsigned selector, const std::string& content) {
    std::ofstream out(dir / ("seed-" + std::to_string(count++)), std::ios::binary);
    out.put(static_cast<char>(selector));
    out << content;
  };
  std::vector<CardImage> images = {testing::classic_sample(ClassicSize::kMini),
                                   testing::classic_sample(ClassicSize::k1K, true),
                                   testing::classic_sample(ClassicSize::k4K, true),
                                   testing::ultralight_sample(UltralightType::kUltralight),
                                   testing::ultralight_sample(UltralightType::kNtag213),
                                   testing::ultralight_sample(UltralightType::kUltralightEv1_11),
                                   testing::iso15693_sample(4, 8),
                                   testing::iso15693_sample(8, 4)};
  for (const auto& image : images) {
    for (Format format : kAllFormats) {
      if (!format_supports(format, card_type_of(image))) continue;
      unsigned selector = format_selector(format);
      if (card_type_of(image) == CardType::kIso15693 && format == Format::kBinary) {
        selector = other_name_selector(kIso15693DumpName) |
                   (static_cast<unsigned>(CardType::kIso15693) + 1) << kCardShift;
      }
      put(selector, write_image(image, format));
    }
  }
  put(format_selector(Format::kBinary),
      write_key_file(sector_keys(testing::classic_sample(ClassicSize::k1K))));
  put(other_name_selector(kPlainName), "# keys\nFFFFFFFFFFFF\nA0A1A2A3A4A5 # MAD\n");
  std::cout << count << " seeds in " << dir << "\n";
}
