// What the library's results mean. The library's own codes and the
// reader's status bytes share one number space, so the meaning of a result
// depends on the function that returned it (the catalogue says which codes
// each one has): 5 is "no reply" from MF_Select but the reader's status 5
// from MF_Read. The reader's statuses and detail bytes are the reader's
// own: the tool knows them only for the virtual reader, which it recognises
// by its version text; for any other reader it gives the numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "library.h"

namespace vexa::cli {

// The meaning of `result` from `fn` when it is one of the library's own
// codes (or success); empty when it is the reader's status.
std::optional<std::string> libraryMeaning(Fn fn, int result);

class Meanings {
 public:
  explicit Meanings(VexaLibrary& library) : library_(library) {}

  // Whether the transport is the virtual reader: asked of GetVersionNum the
  // first time a meaning depends on it.
  bool virtualReader();
  std::string result(Fn fn, int result);
  // The detail byte's meaning, when the reader is known; empty otherwise.
  std::optional<std::string> detail(std::uint8_t detail);
  // "MF_Read returned 1: the command failed: authentication failed (wrong key) (detail 0x82)"
  std::string describe(Fn fn, int result, std::optional<std::uint8_t> detail);

 private:
  VexaLibrary& library_;
  std::optional<bool> virtual_;
};

}  // namespace vexa::cli
