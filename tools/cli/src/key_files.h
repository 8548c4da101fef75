// The keys a --keys file gives the MIFARE Classic commands: a key
// dictionary (text, one key a line as in the Proxmark3 .dic files, or 6
// bytes a key, which a Proxmark3 key file is too), or a MIFARE Classic card
// image in any format, whose trailers and key table (a Proxmark3 JSON's
// SectorKeys) give the keys that opened the card it came from.
#pragma once

#include <string>
#include <string_view>
#include <vector>
#include <vexa/card_image/classic.hpp>

namespace vexa::cli {

enum class KeySource { kDictionary, kCardImage };

struct KeysFound {
  std::vector<vexa::card_image::Key> keys;  // in the file's order, each once
  KeySource source;
};

// What the file's content is, from its content (and `name`'s extension
// where the content does not say), and its keys. Throws UsageError naming
// the file and the place for a malformed file or one without a key.
KeysFound keysOfFile(std::string_view content, const std::string& name);

}  // namespace vexa::cli
