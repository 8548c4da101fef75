// Field files: whatever loads must save, and what it saves must load again
// to the same text. What does not load must leave the field as it was.
#include <cstddef>
#include <cstdint>
#include <string>

#include "field/field_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vexa::virtual_reader;
  const std::string text(reinterpret_cast<const char*>(data), size);
  ReaderState state;
  Field field;
  if (fieldFromText(text, state, field)) {
    if (!field.cards.empty()) __builtin_trap();  // a refused file changed the field
    return 0;
  }
  const std::string saved = fieldToText(state, field);
  ReaderState again;
  Field reloaded;
  if (fieldFromText(saved, again, reloaded)) __builtin_trap();
  if (fieldToText(again, reloaded) != saved) __builtin_trap();
  return 0;
}
