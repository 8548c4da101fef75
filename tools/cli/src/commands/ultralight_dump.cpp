// MIFARE Ultralight and NTAG, the whole card: its pages into a card-image
// file (ul dump) and a file written back (ul restore). The library reads
// from pages 0 to 15 and writes pages 1 to 15, so a larger card is read up
// to page 18 (the read from page 15) and written up to page 15.
#include <algorithm>
#include <array>
#include <vexa/card_image/formats.hpp>

#include "card_memory.h"
#include "cards.h"
#include "commands/commands.h"
#include "table.h"
#include "typea_activation.h"

namespace vexa::cli {
namespace {

constexpr unsigned kPage = kUltralightPageSize;
constexpr unsigned kLibraryPages = kUltralightLibraryPages;
constexpr unsigned kLastReadFrom = kLibraryPages - 1;
constexpr unsigned kMostReached = kLastReadFrom + kUltralightPagesPerRead;  // pages 0 to 18
constexpr unsigned kUidPages = 2;                                           // pages 0 and 1
constexpr unsigned kFirstUserPage = 4;
// Static lock bytes in page 2: byte 2 bit 3 locks page 3, bits 4 to 7 pages
// 4 to 7; byte 3 locks pages 8 to 15.
constexpr unsigned kLockByte0 = 2;
constexpr unsigned kLockByte1 = 3;
constexpr unsigned kPagesOfLockByte0 = 8;
// An NTAG's capability container (page 3, byte 2) gives its data area in
// units of 8 bytes, which tells its model; its dynamic lock bytes lie five
// pages before its end, followed by CFG0, CFG1, the password and PACK.
constexpr unsigned kCcSizeByte = 2;
constexpr unsigned kDynamicLockFromEnd = 5;
constexpr unsigned kConfigPages = 4;
constexpr unsigned kFirstDynamicPage = kLibraryPages;
constexpr unsigned kSmallNtagPagesPerBit = 2;
constexpr unsigned kLargeNtagPagesPerBit = 16;

struct NtagByCc {
  std::uint8_t size;
  ci::UltralightType type;
};
constexpr NtagByCc kNtags[] = {
    {0x12, ci::UltralightType::kNtag213},
    {0x3E, ci::UltralightType::kNtag215},
    {0x6D, ci::UltralightType::kNtag216},
};

struct UlDumpValues {
  std::string output;
  std::string format;
  std::string file;
  bool yes = false;
};

bool isNtag(const ci::UltralightModel* m) {
  return m && (m->type == ci::UltralightType::kNtag213 || m->type == ci::UltralightType::kNtag215 ||
               m->type == ci::UltralightType::kNtag216);
}

// What the library let us read of the card.
struct UlCard {
  Bytes uid;
  Bytes pages;  // the pages read, from page 0 on
  const ci::UltralightModel* model = nullptr;
  std::string modelFrom;  // how the page count was found
  unsigned read() const { return static_cast<unsigned>(pages.size() / kPage); }
  std::optional<unsigned> total() const {
    return model ? std::optional(model->pages) : std::nullopt;
  }
  ByteView page(unsigned p) const { return ByteView(pages).subspan(p * kPage, kPage); }
};

Bytes readFrom(Invocation& inv, unsigned first, Bytes& uid) {
  std::array<std::uint8_t, kUltralightUidSize> serial{};
  Bytes data(kUltralightPagesPerRead * kPage, 0);
  if (inv.call<Fn::UL_HLRead>(kModeWakeUp, static_cast<std::uint8_t>(first), serial.data(),
                              data.data()) != 0)
    inv.throwLast("page " + std::to_string(first));
  uid.assign(serial.begin(), serial.end());
  return data;
}

// Pages 0 to 15, then the read from page 15: an Ultralight wraps round to
// page 0 there, a larger card goes on, and its capability container tells
// which NTAG it is.
UlCard readCard(Invocation& inv) {
  UlCard card;
  for (unsigned p = 0; p < kLibraryPages; p += kUltralightPagesPerRead) {
    inv.progress("reading page " + std::to_string(p));
    const Bytes data = readFrom(inv, p, card.uid);
    card.pages.insert(card.pages.end(), data.begin(), data.end());
  }
  const Bytes last = readFrom(inv, kLastReadFrom, card.uid);
  inv.endProgress();
  if (wrapsAfterPage15(kLastReadFrom, last, card.pages)) {
    card.model = ci::ultralight_model(ci::ultralight_type_for(std::nullopt, kLibraryPages));
    card.modelFrom = "the read from page 15 wraps round to page 0";
    return card;
  }
  card.pages.insert(card.pages.end(), last.begin() + kPage, last.end());
  const std::uint8_t size = card.pages[kOtpPage * kPage + kCcSizeByte];
  for (const NtagByCc& n : kNtags) {
    if (n.size == size) card.model = ci::ultralight_model(n.type);
  }
  card.modelFrom = card.model ? "as its capability container says" : "unknown";
  return card;
}

enum class PageKind { kUid, kLock, kOtp, kData, kDynamicLock, kConfig };

PageKind kindOf(unsigned page, const ci::UltralightModel* model) {
  if (page < kUidPages) return PageKind::kUid;
  if (page == kLockPage) return PageKind::kLock;
  if (page == kOtpPage) return PageKind::kOtp;
  if (isNtag(model)) {
    if (page == model->pages - kDynamicLockFromEnd) return PageKind::kDynamicLock;
    if (page >= model->pages - kConfigPages) return PageKind::kConfig;
  }
  return PageKind::kData;
}

std::string kindName(PageKind k, const ci::UltralightModel* model) {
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

// Whether the card's lock bits, as read, lock `page` against writing.
bool locked(const UlCard& card, unsigned page) {
  const ByteView lock = card.page(kLockPage);
  if (page == kOtpPage || (page >= kFirstUserPage && page < kPagesOfLockByte0))
    return (lock[kLockByte0] >> page & 1) != 0;
  if (page >= kPagesOfLockByte0 && page < kLibraryPages)
    return (lock[kLockByte1] >> (page - kPagesOfLockByte0) & 1) != 0;
  // NTAG dynamic lock bits, when the card let them be read.
  if (!isNtag(card.model) || page < kFirstDynamicPage) return false;
  const unsigned dynamic = card.model->pages - kDynamicLockFromEnd;
  if (page >= dynamic || dynamic >= card.read()) return false;
  const unsigned perBit = card.model->type == ci::UltralightType::kNtag213 ? kSmallNtagPagesPerBit
                                                                           : kLargeNtagPagesPerBit;
  const unsigned bit = (page - kFirstDynamicPage) / perBit;
  return (card.page(dynamic)[bit / kByteBits] >> (bit % kByteBits) & 1) != 0;
}

std::string cardName(const UlCard& c) {
  return c.model ? std::string(c.model->name) : "Ultralight family, model unknown";
}

// ---- ul dump ----

struct UlDump {
  UlCard card;
  ci::UltralightImage image;
  std::optional<std::string> file;
  std::optional<ci::Format> format;
};

std::string warningOf(const UlDump& d) {
  const unsigned total = d.image.page_count();
  if (d.card.read() >= total && d.card.model) return {};
  std::string w = "pages " + std::to_string(d.card.read()) +
                  " on were not read: the library reads "
                  "from pages 0 to 15 only";
  if (!d.card.model) return w + ", and the card's size is unknown";
  return w + " (left as zeros in formats that cannot say so)";
}

json ulDumpJson(const UlDump& d) {
  json pages = json::array();
  for (unsigned p = 0; p < d.card.read(); ++p) {
    pages.push_back({{"page", p},
                     {"data", hex(d.card.page(p))},
                     {"kind", kindName(kindOf(p, d.card.model), d.card.model)},
                     {"locked", locked(d.card, p)}});
  }
  json out = {{"uid", hex(d.card.uid)},
              {"card", d.card.model ? json(d.card.model->name) : json(nullptr)},
              {"page_count", d.card.total() ? json(*d.card.total()) : json(nullptr)},
              {"pages_read", d.card.read()},
              {"pages", std::move(pages)}};
  if (d.file) {
    out["file"] = *d.file;
    out["format"] = ci::format_name(*d.format);
  }
  if (const std::string w = warningOf(d); !w.empty()) out["warnings"] = json::array({w});
  return out;
}

void renderUlDump(const UlDump& d, std::ostream& out) {
  Fields f{{"UID", spacedHex(d.card.uid)},
           {"card", cardName(d.card) + (d.card.total() ? " (" + std::to_string(*d.card.total()) +
                                                             " pages: " + d.card.modelFrom + ")"
                                                       : "")},
           {"pages read", std::to_string(d.card.read())}};
  if (d.file)
    f.emplace_back("written to", *d.file + " (" + std::string(ci::format_name(*d.format)) + ")");
  printFields(out, f);
  Table t({{"page", Align::kRight}, {"data"}, {"ASCII"}, {"kind"}});
  for (unsigned p = 0; p < d.card.read(); ++p) {
    t.row(
        {std::to_string(p), spacedHex(d.card.page(p)), printable(d.card.page(p)),
         kindName(kindOf(p, d.card.model), d.card.model) + (locked(d.card, p) ? ", locked" : "")});
  }
  t.print(out);
  if (const std::string w = warningOf(d); !w.empty()) out << "warning: " << w << '\n';
}

ci::UltralightImage imageOf(const UlCard& card) {
  ci::UltralightImage img;
  img.type = card.model ? card.model->type : ci::UltralightType::kUnknown;
  img.pages = card.pages;
  if (card.total() && *card.total() > card.read()) {
    img.pages.resize(*card.total() * kPage, 0);
    img.pages_read = card.read();
  }
  img.uid = card.uid;
  return img;
}

Output dumpCommand(Invocation& inv, const UlDumpValues& v) {
  std::optional<ci::Format> format;
  if (!v.output.empty()) format = outputFormat(v.output, v.format, ci::CardType::kUltralight);
  UlDump d{readCard(inv), {}, std::nullopt, format};
  d.image = imageOf(d.card);
  d.file = saveImage(v.output, d.image, format);
  return output(std::move(d), ulDumpJson, renderUlDump);
}

// ---- ul restore ----

struct UlRestore {
  Bytes uid;
  std::string card;
  std::string file;
  ci::Format format;
  bool yes;
  std::vector<Outcome> pages;  // in page order
};

json ulRestoreJson(const UlRestore& r) {
  json out = {{"uid", hex(r.uid)},
              {"card", r.card},
              {"file", r.file},
              {"format", ci::format_name(r.format)},
              {"yes", r.yes}};
  out.update(outcomesJson(r.pages, "page"));
  return out;
}

void renderUlRestore(const UlRestore& r, std::ostream& out) {
  printFields(out, {{"UID", spacedHex(r.uid)},
                    {"card", r.card},
                    {"from", r.file + " (" + std::string(ci::format_name(r.format)) + ")"}});
  printOutcomes(out, "pages", r.pages);
}

// Why `page` is not written, or nothing when it is to be written.
std::optional<Outcome> verdict(const UlCard& card, const ci::UltralightImage& img, unsigned page,
                               bool yes) {
  const ByteView want = ByteView(img.pages).subspan(page * kPage, kPage);
  if (page >= img.pages_read.value_or(img.page_count()))
    return Outcome{page, "skipped", "not in the file"};
  if (page < card.read() && std::equal(want.begin(), want.end(), card.page(page).begin()))
    return Outcome{page, "unchanged", ""};
  const PageKind kind = kindOf(page, card.model ? card.model : ci::ultralight_model(img.type));
  if (kind == PageKind::kUid && !yes) return Outcome{page, "skipped", "UID page: add --yes"};
  if (kind != PageKind::kData && !yes) {
    return Outcome{page, "skipped",
                   kindName(kind, card.model) + " page: bits once set stay set; add --yes"};
  }
  if (locked(card, page)) return Outcome{page, "skipped", "locked on the card"};
  if (page == 0 || page >= kLibraryPages)
    return Outcome{page, "failed", "the library writes pages 1 to 15 only"};
  return std::nullopt;
}

// The order of writing: data first, then OTP and dynamic lock bits, the
// static lock bits last, so that no page is locked before it is written.
int writeRank(unsigned page, const ci::UltralightModel* model) {
  switch (kindOf(page, model)) {
    case PageKind::kLock:
      return 3;
    case PageKind::kOtp:
    case PageKind::kDynamicLock:
      return 2;
    default:
      return 1;
  }
}

Outcome writePage(Invocation& inv, unsigned page, ByteView data) {
  std::array<std::uint8_t, kUltralightUidSize> serial{};
  Bytes sent(data.begin(), data.end());
  const int r = inv.call<Fn::UL_HLWrite>(kModeWakeUp, static_cast<std::uint8_t>(page),
                                         serial.data(), sent.data());
  if (r == 0) return {page, "written", ""};
  // The card's refusal fails the page; anything else the command.
  if (r != kReaderStatusFailed || inv.lastSaysNoCard())
    inv.throwLast("page " + std::to_string(page));
  const auto detail = inv.lastDetail();
  std::string reason = "the card refused it";
  if (detail) {
    const auto meaning = inv.meanings().detail(*detail);
    reason +=
        " (" + (meaning ? *meaning + ", " : std::string()) + "detail " + hexByte(*detail) + ")";
  }
  return {page, "failed", reason};
}

Output restoreCommand(Invocation& inv, const UlDumpValues& v) {
  const ci::ReadResult file = readImageOf(v.file, v.format, ci::CardType::kUltralight);
  const auto& img = std::get<ci::UltralightImage>(file.image);
  const UlCard card = readCard(inv);
  if (card.total() && img.page_count() > *card.total()) {
    throw UsageError(v.file + " holds " + std::to_string(img.page_count()) +
                     " pages, more than this card's " + std::to_string(*card.total()) + " (" +
                     cardName(card) + ")");
  }
  UlRestore result{card.uid, cardName(card), v.file, file.format, v.yes, {}};
  std::vector<unsigned> todo;
  for (unsigned p = 0; p < img.page_count(); ++p) {
    if (auto skip = verdict(card, img, p, v.yes)) {
      result.pages.push_back(std::move(*skip));
    } else {
      todo.push_back(p);
    }
  }
  std::stable_sort(todo.begin(), todo.end(), [&card](unsigned a, unsigned b) {
    return writeRank(a, card.model) < writeRank(b, card.model);
  });
  for (unsigned p : todo) {
    inv.progress("writing page " + std::to_string(p));
    result.pages.push_back(writePage(inv, p, ByteView(img.pages).subspan(p * kPage, kPage)));
  }
  inv.endProgress();
  std::sort(result.pages.begin(), result.pages.end(),
            [](const Outcome& a, const Outcome& b) { return a.at < b.at; });
  const std::size_t failed = withStatus(result.pages, "failed").size();
  Output out = output(std::move(result), ulRestoreJson, renderUlRestore);
  if (failed)
    out.failure =
        std::to_string(failed) + (failed == 1 ? " page" : " pages") + " could not be written";
  return out;
}

}  // namespace

void addUltralightDumpCommands(CommandTree& tree) {
  CLI::App* g = tree.root().get_subcommand("ul");
  auto& v = tree.values<UlDumpValues>();
  auto* dump = tree.command(g, "dump", "read every page the library reaches",
                            [&v](Invocation& inv) { return dumpCommand(inv, v); });
  dump->add_option("-o,--output", v.output, "write the card to FILE")->type_name("FILE");
  addFormatOption(dump, v.format);

  auto* restore = tree.command(g, "restore", "write a card-image file back to the card",
                               [&v](Invocation& inv) { return restoreCommand(inv, v); });
  restore->add_option("FILE", v.file, "the card-image file")->required();
  addFormatOption(restore, v.format);
  addConfirmation(restore, v.yes, "write the UID, lock and OTP pages too, whose bits stay set");
}

}  // namespace vexa::cli
