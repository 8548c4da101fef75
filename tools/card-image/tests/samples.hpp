// Card images made up for the tests.
#pragma once

#include <string>

#include "vexa/card_image/formats.hpp"

namespace vexa::card_image::testing {

// Every block different; per-sector keys; a value block in sector 1 (access
// 110 on group 0); all bytes known unless `with_unknown` (key B of sector 0
// and a whole sector unknown, as MCT and Flipper files can say).
ClassicImage classic_sample(ClassicSize size, bool with_unknown = false);
// Memory of the type's page count with a consistent UID/BCC; GET_VERSION,
// signature and counters where the type has them.
UltralightImage ultralight_sample(UltralightType type);
// Every field set, some blocks locked.
Iso15693Image iso15693_sample(unsigned block_size, unsigned blocks);

Bytes hex(std::string_view text);

}  // namespace vexa::card_image::testing
