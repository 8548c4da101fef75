// Reading and writing card images in the file formats of other tools.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vexa/card_image/image.hpp"

namespace vexa::card_image {

// The dump formats. What each is (its name, extensions, card types, how it
// is recognised, read and written) is its row in the table of formats,
// src/format_table.cpp; docs/card-images.md says how to add one.
enum class Format {
  kBinary,        // the memory, block 0 first
  kEml,           // Proxmark3 emulator text, one hex line per block
  kProxmarkJson,  // Proxmark3 JSON dump
  kMct,           // MIFARE Classic Tool text
  kFlipper,       // Flipper Zero NFC device file
};

// A list of at most N items, kept in place (a table row's extensions).
template <typename T, std::size_t N>
class ShortList {
 public:
  constexpr ShortList() = default;
  constexpr ShortList(std::initializer_list<T> items) : size_(items.size()) {
    if (items.size() > N) throw std::length_error("ShortList: more items than it holds");
    std::copy(items.begin(), items.end(), items_.begin());
  }
  constexpr const T* begin() const { return items_.data(); }
  constexpr const T* end() const { return items_.data() + size_; }
  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr const T& front() const { return items_.front(); }

 private:
  std::array<T, N> items_{};
  std::size_t size_ = 0;
};

inline constexpr std::size_t kMaxFormatExtensions = 4;
inline constexpr std::size_t kCardTypes = 3;  // of CardType

// What a caller may know of a format (its row in the table of formats).
struct FormatInfo {
  Format format;
  std::string_view name;         // for --format and file names: "nfc"
  std::string_view description;  // a few words for help and messages: "Flipper NFC"
  ShortList<std::string_view, kMaxFormatExtensions> extensions;  // ".nfc"; the first is usual
  ShortList<CardType, kCardTypes> cards;                         // the card types its files hold
  // Whether its files say an ISO 15693 tag's block size (a raw image does
  // not: it reads as 4-byte blocks unless the caller tells).
  bool tells_block_size;
};

// Every format, in the table's order.
extern const std::span<const Format> kAllFormats;

const FormatInfo& format_info(Format format);
// The short name for a command line ("nfc"), and back from the name or an
// extension without its dot ("mfd"), any case.
std::string_view format_name(Format format);
std::optional<Format> format_from_name(std::string_view name);
std::optional<Format> format_from_extension(const std::filesystem::path& path);
bool format_supports(Format format, CardType type);
// The names in the table's order, joined by `separator` ("bin, eml, ..." with ", ").
std::string format_names(std::string_view separator);

// A file that is not what it claims. what() is one line:
// "<file>: <place>: <problem>" (place: "line 12", "byte 1024", "$.blocks.3").
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Something read that can be used but deserves a word: malformed access
// bytes (writing such a trailer locks the sector for good), a sector the
// dumping tool could not read, header fields that disagree with the memory.
enum class NoteKind { kMalformedAccess, kUnreadSector, kMetadataMismatch, kIgnored };
struct Note {
  NoteKind kind;
  std::optional<unsigned> sector;  // MIFARE Classic notes
  std::string message;             // one line, "<file>: <place>: <problem>"
};

struct ReadOptions {
  // Used where the content does not tell (eml or raw binary); a file whose
  // content says otherwise is refused.
  std::optional<Format> format;
  std::optional<CardType> card_type;
  std::optional<ClassicSize> classic_size;  // e.g. for a MCT file with sectors left out
  std::optional<unsigned> block_size;       // ISO 15693 raw binary; 4 if not given
};

struct ReadResult {
  CardImage image;
  Format format;
  std::vector<Note> notes;
};

// The most a card-image file (or anything else read as one) may hold: the
// largest dump, a 4K as Proxmark3 JSON with its sector texts, is about 40 KiB.
inline constexpr std::uintmax_t kMaxFileSize = std::uintmax_t{1} << 20;  // 1 MiB

// The bytes of a regular file of at most `limit` bytes. Error, one line
// naming the file, for one that cannot be opened or read, a directory, a
// device, a pipe, or a file larger than the limit (read no further than it).
std::string read_file(const std::filesystem::path& path, std::uintmax_t limit = kMaxFileSize);

// `name` is the file name for messages (and, for ISO 15693 eml/binary
// files, the UID the Proxmark3 client puts in it).
ReadResult parse_image(std::string_view content, std::string_view name,
                       const ReadOptions& options = {});
ReadResult read_image(const std::filesystem::path& path, const ReadOptions& options = {});

// The format the content says it is, else the one its extension says, else
// nullopt (raw binary is recognised only by its extension or as non-text).
std::optional<Format> detect_format(std::string_view content, const std::filesystem::path& path);

// The file's bytes. Throws Error when the format cannot hold the card type.
// The library writes no file: its callers put the bytes where they go (the
// vexa tool replaces the file atomically).
std::string write_image(const CardImage& image, Format format);
// What a file of `image` in `format` does not keep as the image has it, one
// line each: a fact it drops (a lock in a raw image, a Flipper file's other
// lines in a Proxmark3 one) or one it must state without knowing it (a key
// not known written as FFFFFFFFFFFF, an AFI lock not known as "not
// locked"). Empty when the file reads back as the same image. `name` is the
// file's name (an ISO 15693 UID may live there). For callers that report
// or refuse before they write.
std::vector<std::string> write_losses(const CardImage& image, Format format,
                                      std::string_view name = {});

// Throws the message of the first malformed-access note, if any: for
// callers that are about to write trailers.
void require_valid_access(const ReadResult& result);

}  // namespace vexa::card_image
