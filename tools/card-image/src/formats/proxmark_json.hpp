// What the Proxmark3 JSON dump's reader and writer share: the file types
// and the sizes of the fields of its "Card" object.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>

#include "internal.hpp"

namespace vexa::card_image::detail::proxmark_json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

inline constexpr char kClassicV2[] = "mfc v2";
inline constexpr char kClassicV3[] = "mfc v3";
inline constexpr char kClassicOld[] = "mfcard";
inline constexpr char kUltralight[] = "mfu";
inline constexpr char kIso15693V4[] = "15693 v4";
inline constexpr char kIso15693Raw[] = "15693";
inline constexpr unsigned kUserByte = 1;         // after the access bytes in "AccessConditions"
inline constexpr std::size_t kCounterBytes = 3;  // least significant first
inline constexpr std::size_t kRandomSize = 2;
inline constexpr std::size_t kPasswordSize = 4;
inline constexpr unsigned kMaxPagesCount = 255;  // "pagescount" is one byte

}  // namespace vexa::card_image::detail::proxmark_json
