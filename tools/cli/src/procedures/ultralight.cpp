// MIFARE Ultralight and NTAG procedures over UL_HLRead and UL_HLWrite.
#include "procedures/ultralight.h"

#include <algorithm>
#include <array>

#include "cards.h"
#include "procedures/typea_activation.h"

namespace vexa::cli {
namespace {

constexpr unsigned kPage = ci::kPageSize;
constexpr unsigned kLibraryPages = kUltralightLibraryPages;
// The last read starts at the library's final page; because a read returns several pages, on a
// larger card it reaches past the library's range.
constexpr unsigned kLastReadFrom = kLibraryPages - 1;
constexpr unsigned kUidPages = 2;  // pages 0 and 1
constexpr unsigned kFirstUserPage = 4;
// Static lock bytes in page 2: byte 2 bit 3 locks page 3, bits 4 to 7 pages
// 4 to 7; byte 3 locks pages 8 to 15.
constexpr unsigned kLockByte0 = 2;
constexpr unsigned kLockByte1 = 3;
// Lock byte 0 covers the pages below 8. Lock byte 1 covers pages 8 upward, one bit per page
// counted from page 8.
constexpr unsigned kPagesOfLockByte0 = 8;
// An NTAG's capability container (page 3, byte 2) gives its data area in
// units of 8 bytes, which tells its model; its dynamic lock bytes lie five
// pages before its end, followed by CFG0, CFG1, the password and PACK.
constexpr unsigned kCcSizeByte = 2;
constexpr unsigned kDynamicLockFromEnd = 5;
constexpr unsigned kConfigPages = 4;
constexpr unsigned kFirstDynamicPage = kLibraryPages;
// Each of an NTAG213's dynamic lock bits covers 2 pages counted from kFirstDynamicPage; the larger
// NTAGs' bits cover 16 pages each.
constexpr unsigned kSmallNtagPagesPerBit = 2;
constexpr unsigned kLargeNtagPagesPerBit = 16;
// The order of writing: data, then OTP and dynamic lock bits, static lock bits.
constexpr int kRankData = 1;
constexpr int kRankOtp = 2;
constexpr int kRankLock = 3;

struct NtagByCc {
  std::uint8_t size;
  ci::UltralightType type;
};
// The capability container's size byte for each NTAG model. A card whose byte matches none is left
// without a model.
constexpr NtagByCc kNtags[] = {
    {0x12, ci::UltralightType::kNtag213},
    {0x3E, ci::UltralightType::kNtag215},
    {0x6D, ci::UltralightType::kNtag216},
};

bool isNtag(const ci::UltralightModel* m) {
  return m && (m->type == ci::UltralightType::kNtag213 || m->type == ci::UltralightType::kNtag215 ||
               m->type == ci::UltralightType::kNtag216);
}

// One wake-up UL_HLRead of several pages from `first`. It overwrites `uid` with the serial
// returned and throws on any failure, naming the first page.
Bytes readFrom(Invocation& inv, unsigned first, Bytes& uid) {
  std::array<std::uint8_t, kUltralightUidSize> serial{};
  Bytes data(kUltralightPagesPerRead * kPage, 0);
  if (inv.call<Fn::UL_HLRead>(kModeWakeUp, static_cast<std::uint8_t>(first), serial.data(),
                              data.data()) != 0)
    inv.throwLast("page " + std::to_string(first));
  uid.assign(serial.begin(), serial.end());
  return data;
}

// Why `page` is not written, or nothing when it is to be written.
std::optional<Outcome> verdict(const UltralightCard& card, const ci::UltralightImage& img,
                               unsigned page, bool lastingPages) {
  const ByteView want = ByteView(img.pages).subspan(page * kPage, kPage);
  // Pages at or past pages_read are skipped; with pages_read unset, that means pages past the
  // image's whole page count.
  if (page >= img.pages_read.value_or(img.page_count()))
    return Outcome{page, kSkipped, "not in the file"};
  // Only pages read from the card can be compared; a page past them is treated as changed.
  if (page < card.read() && std::equal(want.begin(), want.end(), card.page(page).begin()))
    return Outcome{page, kUnchanged, ""};
  // The model detected on the card decides page kinds; without one, the model named by the image's
  // type is used.
  const PageKind kind = pageKind(page, card.model ? card.model : ci::ultralight_model(img.type));
  if (kind == PageKind::kUid && !lastingPages)
    return Outcome{page, kSkipped, "UID page: add --yes"};
  if (kind != PageKind::kData && !lastingPages) {
    return Outcome{page, kSkipped,
                   pageKindName(kind, card.model) + " page: bits once set stay set; add --yes"};
  }
  // The lock check comes after the lasting-page rules, so "locked" is reported only for pages that
  // would otherwise be written.
  if (pageLocked(card, page)) return Outcome{page, kSkipped, "locked on the card"};
  // Only pages that passed every skip rule reach this check. Page 0 and pages from kLibraryPages
  // on fail here without a call, because UL_HLWrite cannot write them.
  if (page == 0 || page >= kLibraryPages)
    return Outcome{page, kFailed, "the library writes pages 1 to 15 only"};
  return std::nullopt;
}

// A page's place in the write order: static lock pages last, OTP and dynamic lock pages before
// them, every other kind first.
int writeRank(unsigned page, const ci::UltralightModel* model) {
  switch (pageKind(page, model)) {
    case PageKind::kLock:
      return kRankLock;
    case PageKind::kOtp:
    case PageKind::kDynamicLock:
      return kRankOtp;
    default:
      return kRankData;
  }
}

// Writes one page with a wake-up UL_HLWrite. It returns a failed outcome only when the reader
// reports the card's refusal; any other failure, or no card, throws.
Outcome writePage(Invocation& inv, unsigned page, ByteView data) {
  std::array<std::uint8_t, kUltralightUidSize> serial{};
  Bytes sent(data.begin(), data.end());
  const int r = inv.call<Fn::UL_HLWrite>(kModeWakeUp, static_cast<std::uint8_t>(page),
                                         serial.data(), sent.data());
  if (r == 0) return {page, kWritten, ""};
  // The card's refusal fails the page; anything else the command.
  if (r != kReaderStatusFailed || inv.lastSaysNoCard())
    inv.throwLast("page " + std::to_string(page));
  // The detail byte, when the library has one, is added in hex, with its meaning where Meanings
  // knows the reader, as in "the card refused it (<meaning>, detail 0x82)".
  const auto detail = inv.lastDetail();
  std::string reason = "the card refused it";
  if (detail) {
    const auto meaning = inv.meanings().detail(*detail);
    reason +=
        " (" + (meaning ? *meaning + ", " : std::string()) + "detail " + hexByte(*detail) + ")";
  }
  return {page, kFailed, reason};
}

}  // namespace

std::string UltralightCard::name() const {
  return model ? std::string(model->name) : "Ultralight family, model unknown";
}

UltralightCard readUltralight(Invocation& inv) {
  UltralightCard card;
  // Reads from page 0 up to the library's limit, starting each read kUltralightPagesPerRead pages
  // after the last; every read overwrites uid.
  for (unsigned p = 0; p < kLibraryPages; p += kUltralightPagesPerRead) {
    inv.progress("reading page " + std::to_string(p));
    const Bytes data = readFrom(inv, p, card.uid);
    card.pages.insert(card.pages.end(), data.begin(), data.end());
  }
  // A second read from the last library page tells a plain Ultralight from a larger card by
  // whether it wraps round to page 0.
  const Bytes last = readFrom(inv, kLastReadFrom, card.uid);
  inv.endProgress();
  // A wrap means the card has only the library's pages, so the model is the one
  // ultralight_type_for gives for that page count.
  if (wrapsAfterPage15(kLastReadFrom, last, card.pages)) {
    card.model = ci::ultralight_model(ci::ultralight_type_for(std::nullopt, kLibraryPages));
    card.modelFrom = "the read from page 15 wraps round to page 0";
    return card;
  }
  // The read's first page is already held, so only the pages after it are appended.
  card.pages.insert(card.pages.end(), last.begin() + kPage, last.end());
  // The capability container's size byte picks the NTAG model. If no entry matches, model stays
  // null and modelFrom says "unknown".
  const std::uint8_t size = card.pages[kOtpPage * kPage + kCcSizeByte];
  for (const NtagByCc& n : kNtags) {
    if (n.size == size) card.model = ci::ultralight_model(n.type);
  }
  card.modelFrom = card.model ? "as its capability container says" : "unknown";
  return card;
}

ci::UltralightImage imageOf(const UltralightCard& card) {
  ci::UltralightImage img;
  img.type = card.model ? card.model->type : ci::UltralightType::kUnknown;
  img.pages = card.pages;
  // When the known model has more pages than were read, the image is padded with zero pages to the
  // model's size. pages_read records how many pages are real, so a restore skips the padding.
  if (card.total() && *card.total() > card.read()) {
    img.pages.resize(*card.total() * kPage, 0);
    img.pages_read = card.read();
  }
  img.uid = card.uid;
  return img;
}

// Pages 0 and 1 are UID pages, then come the lock and OTP pages. Dynamic lock and configuration
// pages exist only on an NTAG and are found from its page count: with 45 pages, page 40 is the
// dynamic lock page and 41 to 44 are configuration pages.
PageKind pageKind(unsigned page, const ci::UltralightModel* model) {
  if (page < kUidPages) return PageKind::kUid;
  if (page == kLockPage) return PageKind::kLock;
  if (page == kOtpPage) return PageKind::kOtp;
  if (isNtag(model)) {
    if (page == model->pages - kDynamicLockFromEnd) return PageKind::kDynamicLock;
    if (page >= model->pages - kConfigPages) return PageKind::kConfig;
  }
  return PageKind::kData;
}

std::string pageKindName(PageKind k, const ci::UltralightModel* model) {
  switch (k) {
    case PageKind::kUid:
      return "UID";
    case PageKind::kLock:
      return "lock";
    case PageKind::kOtp:
      return isNtag(model) ? "capability container" : "OTP";
    case PageKind::kDynamicLock:
      return "dynamic lock";
    case PageKind::kConfig:
      return "configuration";
    case PageKind::kData:
      break;
  }
  return "data";
}

bool pageLocked(const UltralightCard& card, unsigned page) {
  const ByteView lock = card.page(kLockPage);
  // The OTP page and pages 4 to 7 use the bit of lock byte 0 at their own page number; page 5, for
  // example, reads bit 5.
  if (page == kOtpPage || (page >= kFirstUserPage && page < kPagesOfLockByte0))
    return (lock[kLockByte0] >> page & 1) != 0;
  // Pages 8 up to the library's limit use lock byte 1's bit at the page minus 8; page 10, for
  // example, reads bit 2.
  if (page >= kPagesOfLockByte0 && page < kLibraryPages)
    return (lock[kLockByte1] >> (page - kPagesOfLockByte0) & 1) != 0;
  // NTAG dynamic lock bits, when the card let them be read.
  if (!isNtag(card.model) || page < kFirstDynamicPage) return false;
  const unsigned dynamic = card.model->pages - kDynamicLockFromEnd;
  // Pages at or after the dynamic lock page count as unlocked, and so does every page when that
  // lock page was not read.
  if (page >= dynamic || dynamic >= card.read()) return false;
  const unsigned perBit = card.model->type == ci::UltralightType::kNtag213 ? kSmallNtagPagesPerBit
                                                                           : kLargeNtagPagesPerBit;
  // Bits are counted from the first dynamic page F. On an NTAG213, page F+5 gives bit (5)/2 = 2.
  // On a larger NTAG, page F+40 gives bit 40/16 = 2. Either way that is byte 0, bit 2.
  const unsigned bit = (page - kFirstDynamicPage) / perBit;
  return (card.page(dynamic)[bit / kByteBits] >> (bit % kByteBits) & 1) != 0;
}

// Sorts pages into skipped outcomes and pages to write, writes those in rank order, then puts
// every outcome back in page order.
RestoreReport restoreUltralightImage(Invocation& inv, const UltralightCard& card,
                                     const ci::UltralightImage& img, bool lastingPages) {
  RestoreReport report;
  std::vector<unsigned> todo;
  for (unsigned p = 0; p < img.page_count(); ++p) {
    if (auto skip = verdict(card, img, p, lastingPages)) {
      report.units.push_back(std::move(*skip));
    } else {
      todo.push_back(p);
    }
  }
  // stable_sort keeps ascending page order within a rank, so data pages are written in order
  // before any OTP or lock page.
  std::stable_sort(todo.begin(), todo.end(), [&card](unsigned a, unsigned b) {
    return writeRank(a, card.model) < writeRank(b, card.model);
  });
  for (unsigned p : todo) {
    inv.progress("writing page " + std::to_string(p));
    report.units.push_back(writePage(inv, p, ByteView(img.pages).subspan(p * kPage, kPage)));
  }
  inv.endProgress();
  // Skipped outcomes were pushed first and written ones after, in rank order. This sort restores
  // page order, and since each page has one outcome there are no ties.
  std::sort(report.units.begin(), report.units.end(),
            [](const Outcome& a, const Outcome& b) { return a.at < b.at; });
  return report;
}

}  // namespace vexa::cli
