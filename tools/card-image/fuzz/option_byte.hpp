// The option byte before each input of the card-image fuzz target, as the
// target reads it and its corpus maker writes it: its bits, and the file
// names its name bits choose from.
#pragma once

#include <string>
#include <vector>

#include "vexa/card_image/formats.hpp"

namespace vexa::card_image::fuzzing {

// Bits 0-2 the file name, 3-4 the card type asked for (0 none, else the
// CardType + 1), 5-7 the format asked for (0 none, else kAllFormats' + 1).
inline constexpr unsigned kNameBits = 0x07;
inline constexpr unsigned kCardShift = 3, kCardBits = 0x03;
inline constexpr unsigned kFormatShift = 5;

// An ISO 15693 dump named as the Proxmark3 client names it (the UID in the
// name), a name without extension, a key dictionary's.
inline constexpr const char* kOtherNames[] = {"hf-15-5478E376500104E0-dump", "f", "f.dic"};
inline constexpr std::size_t kIso15693DumpName = 0, kPlainName = 1;  // in kOtherNames

// kAllFormats' files ("f.bin", ...) in its order, then kOtherNames.
inline std::vector<std::string> file_names() {
  std::vector<std::string> names;
  for (Format format : kAllFormats)
    names.push_back("f" + std::string(format_info(format).extensions.front()));
  names.insert(names.end(), std::begin(kOtherNames), std::end(kOtherNames));
  return names;
}

}  // namespace vexa::card_image::fuzzing
