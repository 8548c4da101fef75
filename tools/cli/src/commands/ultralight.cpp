// MIFARE Ultralight pages.
#include <array>

#include "cards.h"
#include "commands/commands.h"
#include "procedures/typea_activation.h"
#include "table.h"

namespace vexa::cli {
namespace {

constexpr int kUltralightPages = kUltralightLibraryPages;
constexpr int kPagesPerRead = kUltralightPagesPerRead;

struct UltralightValues {
  bool idle = false;
  int page = 0;
  std::string data;
  bool yes = false;
};

// Maps --idle to the library's request mode: idle cards only, or wake-up to include halted ones.
std::uint8_t mode(bool idleOnly) { return idleOnly ? kModeIdleOnly : kModeWakeUp; }

struct Pages {
  Bytes uid;
  int first;
  // Sized for kPagesPerRead pages; pageData slices it by index without checking.
  Bytes data;            // four pages from `first` on, wrapping round after the last
  bool wrapped = false;  // the card ends at page 15 and the read went on at page 0
};

// Example with 16 pages: first 14 and i 2 give page 0 when wrapped and page 16 otherwise.
int pageAt(const Pages& p, int i) {
  return p.wrapped ? (p.first + i) % kUltralightPages : p.first + i;
}
// Page i's bytes: kUltralightPageSize bytes starting at i times that size.
ByteView pageData(const Pages& p, int i) {
  return ByteView(p.data).subspan(static_cast<std::size_t>(i * kUltralightPageSize),
                                  kUltralightPageSize);
}

json pagesJson(const Pages& p) {
  json pages = json::array();
  for (int i = 0; i < kPagesPerRead; ++i)
    pages.push_back({{"page", pageAt(p, i)}, {"data", hex(pageData(p, i))}});
  return {{"uid", hex(p.uid)}, {"pages", std::move(pages)}};
}

void renderPages(const Pages& p, std::ostream& out) {
  printFields(out, {{"UID", spacedHex(p.uid)}});
  Table t({{"page", Align::kRight}, {"data"}, {"ASCII"}});
  for (int i = 0; i < kPagesPerRead; ++i)
    t.row({std::to_string(pageAt(p, i)), spacedHex(pageData(p, i)), printable(pageData(p, i))});
  t.print(out);
}

// least is 0 for reads and 1 for writes. The options accept 0 to 255, and this narrows them to the
// card's pages, throwing UsageError otherwise.
void checkPage(int page, int least) {
  if (page < least || page >= kUltralightPages) {
    throw UsageError("page " + std::to_string(page) + " is out of range (" + std::to_string(least) +
                     " to " + std::to_string(kUltralightPages - 1) + ")");
  }
}

}  // namespace

void addUltralightCommands(CommandTree& tree) {
  auto& v = tree.values<UltralightValues>();
  CLI::App* g = tree.group(&tree.root(), "ul", "MIFARE Ultralight pages");
  g->add_flag("--idle", v.idle, "ask idle cards only, not halted ones too");
  tree.command(g, "request", "the Ultralight's 7-byte UID", [&v](Invocation& inv) {
    std::array<std::uint8_t, kUltralightUidSize> uid{};
    inv.require<Fn::UL_Request>(mode(v.idle), uid.data());
    return output<Bytes>(
        Bytes(uid.begin(), uid.end()),
        [](const Bytes& u) -> json {
          return {{"uid", hex(u)}};
        },
        [](const Bytes& u, std::ostream& out) {
          printFields(out, {{"UID", spacedHex(u)}});
        });
  });

  auto* read = tree.command(g, "read", "read four pages from PAGE on", [&v](Invocation& inv) {
    checkPage(v.page, 0);
    std::array<std::uint8_t, kUltralightUidSize> uid{};
    // Zero-filled and sized for a full four-page read.
    Bytes data(kPagesPerRead * kUltralightPageSize, 0);
    inv.require<Fn::UL_HLRead>(mode(v.idle), static_cast<std::uint8_t>(v.page), uid.data(),
                               data.data());
    Pages pages{Bytes(uid.begin(), uid.end()), v.page, std::move(data)};
    // Past page 15 an Ultralight wraps round to page 0, a larger card goes on.
    if (v.page + kPagesPerRead > kUltralightPages) {
      Bytes start(pages.data.size(), 0);
      inv.require<Fn::UL_HLRead>(mode(v.idle), 0, uid.data(), start.data());
      pages.wrapped = wrapsAfterPage15(v.page, pages.data, start);
    }
    return output(std::move(pages), pagesJson, renderPages);
  });
  addNumber(read, "PAGE", v.page, 0, UINT8_MAX, "the first page (0 to 15)")->required();

  auto* write = tree.command(g, "write", "write one page", [&v](Invocation& inv) {
    // Page 0 is refused for writes.
    checkPage(v.page, 1);
    const Bytes data = parseHex(v.data, "page data");
    if (data.size() != static_cast<std::size_t>(kUltralightPageSize)) {
      throw UsageError("page data must be " + std::to_string(kUltralightPageSize) +
                       " bytes (8 hex digits), got " + std::to_string(data.size()));
    }
    // The lock page and the OTP page are written only with --yes.
    if ((v.page == kLockPage || v.page == kOtpPage) && !v.yes) {
      throw UsageError(
          "page " + std::to_string(v.page) +
          (v.page == kLockPage ? " holds the lock bits" : " is one-time programmable") +
          ": bits once set stay set; add --yes to write it");
    }
    std::array<std::uint8_t, kUltralightUidSize> uid{};
    // A copy is passed as the writable buffer, so the message reports the data as given.
    Bytes sent = data;
    inv.require<Fn::UL_HLWrite>(mode(v.idle), static_cast<std::uint8_t>(v.page), uid.data(),
                                sent.data());
    return message("wrote page " + std::to_string(v.page),
                   {{"uid", hex(uid)}, {"page", v.page}, {"data", hex(data)}});
  });
  addNumber(write, "PAGE", v.page, 0, UINT8_MAX, "the page (1 to 15)")->required();
  addHex(write, "DATA", v.data, "the page's 4 bytes")->required();
  addConfirmation(write, v.yes, "write pages 2 and 3, whose bits cannot be cleared");
  // The dump commands join the same "ul" group and share its --idle flag.
  addUltralightDumpCommands(tree, g);
}

}  // namespace vexa::cli
