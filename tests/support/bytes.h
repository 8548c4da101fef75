// The byte strings of every test program: one name, kept here in the test
// kit, which shares no code with the library or the tools.
#pragma once

#include <stdint.h>

#include <vector>

namespace vexa::test {

using Bytes = std::vector<uint8_t>;

}  // namespace vexa::test
