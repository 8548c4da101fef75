// The two calls of a reader transport library, as the vexa library makes
// them. A library of ours that offers them exports what its CMakeLists.txt
// lists (vexa_transport_library).
#pragma once

#include <cstdint>

#include "vexa.h"

namespace vexa::spy {

using WriteFunction = std::int32_t(VEXA_CALL*)(std::int32_t channel, std::int32_t length,
                                               unsigned char* frame);
using ReadFunction = std::int32_t(VEXA_CALL*)(std::int32_t channel, std::int32_t size,
                                              unsigned char* reply);

inline constexpr const char* kWriteName = "hidWriteData";
inline constexpr const char* kReadName = "hidReadData";

}  // namespace vexa::spy
