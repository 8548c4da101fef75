// The two calls of a reader transport library, as the vexa library makes
// them, and the export attribute of a library of ours that offers them.
#pragma once

#include <cstdint>

#include "vexa.h"

#if defined(_WIN32)
#define TEVRA_EXPORT __declspec(dllexport)
#else
#define TEVRA_EXPORT __attribute__((visibility("default")))
#endif

namespace vexa::spy {

using WriteFunction = std::int32_t(VEXA_CALL*)(std::int32_t channel, std::int32_t length,
                                               unsigned char* frame);
using ReadFunction = std::int32_t(VEXA_CALL*)(std::int32_t channel, std::int32_t size,
                                              unsigned char* reply);

inline constexpr const char* kWriteName = "hidWriteData";
inline constexpr const char* kReadName = "hidReadData";

}  // namespace vexa::spy
