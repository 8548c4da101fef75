// A whole MIFARE Classic, a card procedure: the sectors its keys open read
// into a card image (dump), and a card image written back sector by sector
// (restore).
#pragma once

#include <vector>
#include <vexa/card_image/image.hpp>

#include "invocation.h"
#include "procedures/classic_keys.h"
#include "procedures/restore_report.h"

namespace vexa::cli {

// The card's blocks, each read with a key that may read it; what no key may
// read, and the sectors no key opened, are left unknown. Of each trailer the
// keys that opened it and the access bits as read.
ci::ClassicImage readClassicImage(Invocation& inv, ci::ClassicSize size,
                                  const std::vector<SectorAccess>& sectors);

// Whether the image knows every byte of the sector's trailer.
bool trailerKnown(const ci::ClassicImage& image, unsigned sector);

// Writes the image's known data blocks (not block 0) and, with `trailers`,
// its wholly known trailers, each with a key that may: the image's own keys
// for the sector, then `dictionary`. One outcome a block, in block order.
// A failing write fails its block; no card or no reply throws.
RestoreReport restoreClassicImage(Invocation& inv, const ci::ClassicImage& image,
                                  const std::vector<ci::Key>& dictionary, bool trailers);

// Restore reasons a sector's report gives.
inline constexpr const char* kNoKeyOpens = "no key opens it";
inline constexpr const char* kTrailerNotKnown = "the file's trailer is not wholly known";
inline constexpr const char* kNoKeyWrites = "the access bits let no known key write";

}  // namespace vexa::cli
