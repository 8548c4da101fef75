// Internal interface between the format dispatcher and each format's
// reader and writer.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text.hpp"
#include "vexa/card_image/formats.hpp"

namespace vexa::card_image::detail {

struct Context {
  std::string_view name;  // the file, for messages
  const ReadOptions& options;
  std::vector<Note>& notes;

  [[noreturn]] void fail(std::string_view place, std::string_view problem) const {
    detail::fail(name, place, problem);
  }
  void note(NoteKind kind, std::optional<unsigned> sector, std::string_view place,
            std::string_view problem) const {
    notes.push_back({kind, sector, located(name, place, problem)});
  }
  // Refuses content of one card type where the caller expects another.
  void expect_type(CardType found, std::string_view place) const;
};

using BlockPlace = std::function<std::string(unsigned block)>;

// Checks the trailers of a MIFARE Classic read from a file: notes for
// malformed access bytes. With `unread_convention` (the Proxmark3 family),
// a sector whose data blocks are zero and whose trailer bytes 6-9 are
// 00000000 is one the dumping tool could not read: its data and access
// bytes become unknown.
void check_classic(ClassicImage& image, const Context& ctx, const BlockPlace& place,
                   bool unread_convention);
// The bytes the Proxmark3 family writes: unknown bytes as zeros, unknown
// keys as FFFFFFFFFFFF.
Bytes proxmark_classic_bytes(const ClassicImage& image);
ClassicImage classic_from_bytes(const std::uint8_t* bytes, ClassicSize size);

// Ultralight images with the Proxmark3 dump header (56 bytes, the older 48
// bytes) or none, as the binary and eml files carry them.
bool looks_like_ultralight(std::string_view bytes);
UltralightImage parse_ultralight_dump(std::string_view bytes, const Context& ctx,
                                      const std::function<std::string(std::size_t)>& place);
std::string ultralight_dump_header(const UltralightImage& image);
// Whether a raw image of `image` needs the dump header: for what only the
// header holds (GET_VERSION, signature, counters, TBO), or to be known for
// an Ultralight at all (pages whose UID check bytes do not match).
bool ultralight_needs_header(const UltralightImage& image);
void finish_ultralight(UltralightImage& image);
// 4 to 256 pages (UID, lock and capability pages; the dump header's count).
void check_ultralight_pages(std::size_t pages, const Context& ctx, std::string_view place);
// ISO 15693 UID from a Proxmark3 file name (16 hex digits, E0 first or last).
std::optional<Bytes> iso15693_uid_from_name(std::string_view name);

// One row of the table of formats (format_table.cpp): what a caller may
// know of the format, and its three functions, which its file under
// formats/ defines.
struct FormatRow {
  FormatInfo info;
  // Whether the content (after any UTF-8 byte order mark) is a file of
  // this format. At most one row's sniff says yes to any content.
  bool (*sniff)(std::string_view content);
  // The image in the content, read as this format; fails with the place
  // and the problem.
  ReadResult (*parse)(std::string_view content, const Context& ctx);
  // The file's bytes, for an image of a card type in info.cards.
  std::string (*write)(const CardImage& image);
  // Whether what the sniff recognises settles the format (not so for a
  // text of hex lines, which may be a raw image that happens to be text).
  bool conclusive;
  // Whether any bytes may be such a file (a raw image): a caller naming it
  // is followed where the content's format is not conclusive.
  bool any_bytes;
};

// The rows, in the order of kAllFormats.
std::span<const FormatRow> format_rows();

}  // namespace vexa::card_image::detail
