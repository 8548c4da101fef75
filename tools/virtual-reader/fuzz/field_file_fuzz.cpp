// The files a field is loaded from. The first byte names the file (and so
// the extension the card-image formats may go by); the rest is its content:
// a field file, or a card image that makes a one-card field. Whatever
// loads must save, and what it saves must load again and save the same;
// what does not load must leave the field as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/field_file.h"

namespace {

using namespace vexa::virtual_reader;

constexpr std::string_view kNames[] = {
    "field.json", "f.bin", "f.eml", "f.json", "f.mct", "f.nfc", "hf-15-5478E376500104E0-dump", "f"};
constexpr std::size_t kNameCount = sizeof kNames / sizeof kNames[0];

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string name(kNames[data[0] % kNameCount]);
  const std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
  ReaderState state;
  Field field;
  if (loadFieldFile(name, content, state, field)) {
    check(field.cards.empty());  // a refused file changed the field
    return 0;
  }
  const FieldFiles saved = fieldFilesOf(state, field);
  ReaderState again;
  Field reloaded;
  if (field.isCardImage) {
    check(saved.fieldText.empty() && saved.images.size() == 1);
    check(!loadFieldFile(name, saved.images.front().second, again, reloaded));
  } else {
    check(!loadFieldFile(name, saved.fieldText, again, reloaded));
  }
  check(fieldFilesOf(again, reloaded) == saved);
  return 0;
}
