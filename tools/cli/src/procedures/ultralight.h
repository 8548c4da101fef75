// MIFARE Ultralight and NTAG, the whole card, a card procedure: its pages
// read as far as the library reaches, what each page is and whether its
// lock bits lock it, and a card image written back. The library reads from
// pages 0 to 15 and writes pages 1 to 15, so a larger card is read up to
// page 18 (the read from page 15) and written up to page 15.
#pragma once

#include <optional>
#include <string>
#include <vexa/card_image/image.hpp>

#include "hex.h"
#include "invocation.h"
#include "procedures/restore_report.h"

namespace vexa::cli {

namespace ci = vexa::card_image;

// What the library let us read of the card.
struct UltralightCard {
  Bytes uid;
  Bytes pages;  // the pages read, from page 0 on
  const ci::UltralightModel* model = nullptr;
  std::string modelFrom;  // how the page count was found
  unsigned read() const { return static_cast<unsigned>(pages.size() / ci::kPageSize); }
  std::optional<unsigned> total() const {
    return model ? std::optional(model->pages) : std::nullopt;
  }
  ByteView page(unsigned p) const {
    return ByteView(pages).subspan(p * ci::kPageSize, ci::kPageSize);
  }
  // "NTAG215", or that the model is not known.
  std::string name() const;
};

// Pages 0 to 15, then the read from page 15: an Ultralight wraps round to
// page 0 there, a larger card goes on, and its capability container tells
// which NTAG it is.
UltralightCard readUltralight(Invocation& inv);
// The card as a card image (pages past those read zero, and not read).
ci::UltralightImage imageOf(const UltralightCard& card);

enum class PageKind { kUid, kLock, kOtp, kData, kDynamicLock, kConfig };
PageKind pageKind(unsigned page, const ci::UltralightModel* model);
// "UID", "lock", "capability container", "data", ...
std::string pageKindName(PageKind kind, const ci::UltralightModel* model);
// Whether the card's lock bits, as read, lock `page` against writing.
bool pageLocked(const UltralightCard& card, unsigned page);

// Writes the image's pages that differ from the card: data first, then OTP
// and dynamic lock bits, the static lock bits last, so that no page is
// locked before it is written. UID, lock and OTP pages only when
// `lastingPages`. One outcome a page, in page order.
RestoreReport restoreUltralightImage(Invocation& inv, const UltralightCard& card,
                                     const ci::UltralightImage& image, bool lastingPages);

}  // namespace vexa::cli
