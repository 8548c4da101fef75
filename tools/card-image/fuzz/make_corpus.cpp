// Writes the fuzzer's seed corpus: the test samples of every card type in
// every format that holds it, each behind the option byte fuzz_target.cpp
// reads (the file name by its extension, no card type or format asked).
//
//   card_image_make_corpus tools/card-image/fuzz/corpus
#include <filesystem>
#include <fstream>
#include <iostream>

#include "../tests/samples.hpp"
#include "vexa/card_image/keys.hpp"

using namespace vexa::card_image;

namespace {
// Index of the file name in fuzz_target.cpp's kNames for each format.
unsigned name_index(Format format) {
  switch (format) {
    case Format::kBinary:
      return 0;
    case Format::kEml:
      return 1;
    case Format::kProxmarkJson:
      return 2;
    case Format::kMct:
      return 3;
    case Format::kFlipper:
      return 4;
  }
  return 6;
}
constexpr unsigned kIso15693Name = 5;
constexpr unsigned kCardShift = 3;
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
      unsigned selector = name_index(format);
      if (card_type_of(image) == CardType::kIso15693 && format == Format::kBinary)
        selector = kIso15693Name | (static_cast<unsigned>(CardType::kIso15693) + 1) << kCardShift;
      put(selector, write_image(image, format));
    }
  }
  put(name_index(Format::kBinary),
      write_key_file(sector_keys(testing::classic_sample(ClassicSize::k1K))));
  put(6, "# keys\nFFFFFFFFFFFF\nA0A1A2A3A4A5 # MAD\n");
  std::cout << count << " seeds in " << dir << "\n";
}
