// MIFARE Ultralight and NTAG: the serial number, four pages read, one page
// written, each on a card the command activates itself.
#include "cards/ultralight.h"
#include "commands/typea_activation.h"
#include "reader/command_codes.h"
#include "reader/virtual_reader.h"

namespace vexa::virtual_reader {
namespace {

// UL_HLWrite writes one page at a time, and any other page count is rejected.
constexpr std::uint8_t kUlPagesPerWrite = 1;

CommandResult ulRequest(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  const auto wakeUp = wakeUpMode(f.byte());
  f.end();
  if (!wakeUp) return failed(detail::kBadParameter);
  // The request always runs its own activation, so the card selected before drops out. The first
  // ready Ultralight is then selected and its whole UID returned.
  Ultralight* card = wakeFirst<Ultralight>(r.field, *wakeUp);
  if (!card) return failed(detail::kNoCard);
  r.field.selectA(*card);
  return ok(card->uid());
}

CommandResult ulRead(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  const auto wakeUp = wakeUpMode(f.byte());
  const int page = f.byte();
  f.end();
  if (!wakeUp) return failed(detail::kBadParameter);
  Ultralight* card = oneStepTarget<Ultralight>(r.field, *wakeUp);
  if (!card) return failed(detail::kNoCard);
  Ultralight::ReadResult pages{};
  // The card checks the page number itself. Its detail code becomes the command's failure.
  if (DetailCode o = card->read(page, pages); o != kDone) return failed(o);
  // The reply is the pages read, followed by the card's UID.
  Bytes data(pages.begin(), pages.end());
  append(data, card->uid());
  return ok(std::move(data));
}

CommandResult ulWrite(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  const auto wakeUp = wakeUpMode(f.byte());
  const std::uint8_t pages = f.byte();
  const int page = f.byte();
  // Exactly one page of data follows the page number. Mode and page count are checked only after
  // the whole frame has been read.
  const ByteView data = f.take(Ultralight::kPageSize);
  f.end();
  if (!wakeUp || pages != kUlPagesPerWrite) return failed(detail::kBadParameter);
  Ultralight* card = oneStepTarget<Ultralight>(r.field, *wakeUp);
  if (!card) return failed(detail::kNoCard);
  if (DetailCode o = card->write(page, data); o != kDone) return failed(o);
  return ok(card->uid());
}

constexpr CommandEntry kTable[] = {
    {cmd::kUlRequest, "UL_Request", ulRequest},
    {cmd::kUlRead, "UL_HLRead", ulRead},
    {cmd::kUlWrite, "UL_HLWrite", ulWrite},
};

}  // namespace

std::span<const CommandEntry> ultralightCommandTable() { return kTable; }

}  // namespace vexa::virtual_reader
