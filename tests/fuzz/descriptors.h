// One row per exported function: how the fuzzer calls it. What it takes,
// how large each caller buffer is for the arguments drawn, and what its
// frame must carry all come from the function's catalogue row
// (api/catalogue_rows.h); only the call itself is written here.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <span>

#include "catalogue_rows.h"

namespace vexa::fuzz {

inline constexpr int kMaxByteArgs = 3;
inline constexpr int kMaxBuffers = 3;
inline constexpr int kSlotBytes = 4;
// GetRecData sends nothing.
inline constexpr int kNoCommand = catalogue::kNoCommand;

// The arguments of one call, in parameter order within each kind.
struct CallArgs {
  uint8_t bytes[kMaxByteArgs] = {};
  int count = 0;
  uint8_t* buffers[kMaxBuffers] = {};
};

using Sizes = std::array<size_t, kMaxBuffers>;

struct Descriptor {
  const char* invokes;  // the export `invoke` calls: its row's name
  int (*invoke)(const CallArgs&);
  const catalogue::Function* row;

  const char* name() const { return invokes; }
  int cmd() const { return row->command; }
  int byteArgs() const;
  bool takesInt() const;
  int buffers() const;
  // The size the catalogue gives each caller buffer for these arguments; 0
  // for an input the request does not carry with them.
  Sizes sizes(const CallArgs& a) const;
  // Request bytes after CMD.
  int fields(const CallArgs& a) const;
  // The LEN byte sent.
  int len(const CallArgs& a) const;
};

// In ordinal order, ordinal 1 first.
std::span<const Descriptor> descriptorTable();

}  // namespace vexa::fuzz
