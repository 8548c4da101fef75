// Every row of api/functions.def against the header's declaration: the same
// parameter types in the same order and the same calling convention, and the
// row's argument bytes are what the 32-bit __stdcall function removes (one
// 4-byte slot per parameter). Only compiled, in every build.
#include <climits>
#include <type_traits>

#include "vexa.h"

namespace {

// The C type of each parameter kind.
using Kind_byte = unsigned char;
using Kind_int = int;
using Kind_in = const unsigned char*;
using Kind_out = unsigned char*;
using Kind_inout = unsigned char*;

constexpr int kSlotBytes = 4;
constexpr bool kThirtyTwoBit = sizeof(void*) == 4;

constexpr int slotBytes(int size) { return (size + kSlotBytes - 1) / kSlotBytes * kSlotBytes; }

// The first argument only absorbs the leading comma of the expanded list.
template <typename Ignored, typename... Args>
struct Signature {
  using Pointer = int(VEXA_CALL*)(Args...);
  static constexpr int kSlots = sizeof...(Args);
  static constexpr int kStackBytes = (0 + ... + slotBytes(sizeof(Args)));
};

#define VEXA_EXPAND(...) __VA_ARGS__
#define VEXA_PARAM(name, kind, size) , Kind_##kind
#define VEXA_FUNCTION(ordinal, name, argBytes, family, foreign, detail, overwrites, refusals, \
                      params)                                                                 \
  using name##_Signature = Signature<void VEXA_EXPAND params>;                                \
  static_assert(std::is_same_v<decltype(&::name), name##_Signature::Pointer>,                 \
                #name ": the catalogue's parameters differ from the header's declaration");   \
  static_assert(argBytes == kSlotBytes * name##_Signature::kSlots,                            \
                #name ": argument bytes are not 4 per parameter");                            \
  static_assert(!kThirtyTwoBit || argBytes == name##_Signature::kStackBytes,                  \
                #name ": argument bytes differ from what the 32-bit function removes");
#include "functions.def"
#undef VEXA_FUNCTION
#undef VEXA_PARAM
#undef VEXA_EXPAND

}  // namespace
