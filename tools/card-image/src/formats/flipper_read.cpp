// Reading Flipper Zero NFC device files (.nfc): "Key: value" lines, '#'
// comments, bytes as spaced uppercase hex pairs, numbers in decimal; versions
// 2 to 4. Lines of no field read are kept for a Flipper write.
#include <algorithm>
#include <cctype>

#include "flipper.hpp"

namespace vexa::card_image::detail {

namespace {

using namespace flipper;

// Versions from 3 on write ATQA with the most significant byte first, and read_type_a swaps the
// two bytes for them.
constexpr int kFirstMsbAtqaVersion = 3;
// From version 4, a device type of exactly "NTAG/Ultralight" names its model on a separate
// "NTAG/Ultralight type" line.
constexpr int kFirstUnifiedUltralightVersion = 4;
constexpr std::string_view kIso15693Legacy = "ISO15693";
constexpr std::string_view kSlixPrefix = "SLIX";
constexpr std::string_view kUltralightPrefixes[] = {"Mifare Ultralight", "NTAG"};
constexpr unsigned kHexBase = 16;
constexpr std::uint32_t kCounterLimit = 0xFFFFFF;  // 24 bits
// Legacy ISO 15693 files keep the DSFID and AFI locks in an extra leading
// Security Status byte.
constexpr std::uint8_t kLegacyDsfidLock = 0x01;
constexpr std::uint8_t kLegacyAfiLock = 0x02;
// The largest sector count a key map can cover is 64 bits, so a map holds at most 16 hex digits.
constexpr unsigned kMaxKeyMapSectors = 64;

// One "Key: value" line with its source line number. used is set once a reader consumes the line,
// and unused() keeps every entry still unmarked.
struct Entry {
  unsigned line;
  std::string key;
  std::string value;
  std::vector<std::string> comments;  // the comment lines just above
  bool used = false;
};

class Fields {
 public:
  // Splits the content into entries in file order. Blank lines are skipped, and '#' lines collect
  // until the next field line takes them. A line without a colon is reported through ctx.fail.
  // Comment lines after the last field belong to no entry and are dropped.
  Fields(std::string_view content, const Context& ctx) : ctx_(ctx) {
    std::vector<std::string> comments;
    for (const auto& line : split_lines(content)) {
      std::string_view text = trim(line.text);
      if (text.empty()) continue;
      if (text.front() == '#') {
        comments.emplace_back(text);
        continue;
      }
      auto colon = text.find(':');
      if (colon == std::string_view::npos)
        ctx.fail(line_place(line.number), "expected \"Key: value\", found " + quote_text(text));
      // Only the first colon splits the line, so a value may itself hold colons.
      entries_.push_back({line.number, std::string(trim(text.substr(0, colon))),
                          std::string(trim(text.substr(colon + 1))), std::move(comments)});
      comments.clear();
    }
  }

  // Returns the first entry with exactly that key and marks it used. A later duplicate is never
  // returned, so it ends up in unused().
  const Entry* find(std::string_view key) {
    for (auto& e : entries_) {
      if (e.key == key) {
        e.used = true;
        return &e;
      }
    }
    return nullptr;
  }

  // Works like find, but a missing key is reported with an empty place, since there is no line to
  // point at.
  const Entry& require(std::string_view key) {
    const Entry* e = find(key);
    if (!e) ctx_.fail("", "no \"" + std::string(key) + ":\" line");
    return *e;
  }

  const std::vector<Entry>& entries() const { return entries_; }
  std::vector<Entry>& entries() { return entries_; }
  // Comments are not entries, so parse_flipper can check that the first field line is the Filetype
  // line.
  const Entry* first() const { return entries_.empty() ? nullptr : &entries_.front(); }

  // Lines of no field read, with the comments above them, kept in order
  // for a Flipper write (a comment as a key of its own, without value).
  ExtraFields unused() const {
    ExtraFields extra;
    for (const auto& e : entries_) {
      if (e.used) continue;
      for (const auto& c : e.comments) extra.emplace_back(c, "");
      extra.emplace_back(e.key, e.value);
    }
    return extra;
  }

 private:
  const Context& ctx_;
  std::vector<Entry> entries_;
};

// Accepts plain decimal digits only, with no sign and no spaces. The limit is checked before each
// digit is added, so the loop stops once the value has passed the limit, and the check after the
// loop catches the last digit. With limit 255, "256" builds 25 and then 256, and fails after the
// loop; "2560" fails inside the loop at the final '0'.
unsigned parse_number(const Entry& e, const Context& ctx, unsigned long limit) {
  unsigned long value = 0;
  if (e.value.empty()) ctx.fail(line_place(e.line), "\"" + e.key + "\" has no number");
  for (char c : e.value) {
    if (c < '0' || c > '9' || value > limit)
      ctx.fail(line_place(e.line), "\"" + e.key + "\": not a number up to " +
                                       std::to_string(limit) + ": " + quote_text(e.value));
    value = value * kDecimalBase + static_cast<unsigned>(c - '0');
  }
  if (value > limit) {
    ctx.fail(line_place(e.line),
             "\"" + e.key + "\": " + e.value + " is above " + std::to_string(limit));
  }
  return static_cast<unsigned>(value);
}

// Only the exact lowercase words are accepted. Every other value, "True" included, goes to
// ctx.fail.
bool parse_bool(const Entry& e, const Context& ctx) {
  if (e.value == "true") return true;
  if (e.value == "false") return false;
  ctx.fail(line_place(e.line),
           "\"" + e.key + "\": expected true or false, found " + quote_text(e.value));
}

// Spaced hex pairs; "??" marks an unknown byte where `known` is given.
Bytes parse_bytes(const Entry& e, const Context& ctx, std::size_t size,
                  std::vector<bool>* known = nullptr) {
  Bytes bytes;
  std::string_view rest = e.value;
  // Tokens are split at a space and the rest is trimmed, so runs of spaces between bytes are
  // allowed. Each token must be exactly two hex digits.
  while (!rest.empty()) {
    std::size_t end = rest.find(' ');
    std::string_view token = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : trim(rest.substr(end));
    if (known && token == kUnknownByte) {
      bytes.push_back(0);
      known->push_back(false);
      continue;
    }
    int hi = token.size() == 2 ? hex_digit(token[0]) : -1;
    int lo = token.size() == 2 ? hex_digit(token[1]) : -1;
    if (hi < 0 || lo < 0) {
      ctx.fail(line_place(e.line), "\"" + e.key + "\": bad hex byte " + quote_text(token) +
                                       " (bytes are pairs like 0A)");
    }
    bytes.push_back(static_cast<std::uint8_t>(hi << kNibbleBits | lo));
    if (known) known->push_back(true);
  }
  // A size of 0 accepts any count; read_type_a uses this for UIDs of any length.
  if (size && bytes.size() != size) {
    ctx.fail(line_place(e.line), "\"" + e.key + "\": " + std::to_string(bytes.size()) +
                                     " bytes where " + std::to_string(size) + " are expected");
  }
  return bytes;
}

// Requires exactly N bytes through parse_bytes, so the copy always fills the whole array.
template <std::size_t N>
std::array<std::uint8_t, N> parse_array(const Entry& e, const Context& ctx) {
  Bytes bytes = parse_bytes(e, ctx, N);
  std::array<std::uint8_t, N> out{};
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

// "Block 12" / "Page 3": the number after the word, or nullopt.
std::optional<unsigned> numbered(std::string_view key, std::string_view word) {
  // The key must be the word, one space, then one to four digits. "Block 12" gives 12, while
  // "Block12" or "Block 1a" give nullopt, and such lines stay unused and are kept as extra fields.
  // Four digits cap n at 9999.
  if (key.size() <= word.size() + 1 || key.substr(0, word.size()) != word ||
      key[word.size()] != ' ')
    return std::nullopt;
  unsigned n = 0;
  constexpr std::size_t kMaxDigits = 4;
  std::string_view digits = key.substr(word.size() + 1);
  if (digits.size() > kMaxDigits) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * kDecimalBase + static_cast<unsigned>(c - '0');
  }
  return n;
}

// ISO 14443-3A header shared by Classic and Ultralight.
struct TypeAHeader {
  Bytes uid;
  Atqa atqa{};
  std::uint8_t sak = 0;
};

// ATQA is kept in the order the writer reverses. A version 4 line "ATQA: 00 44" is swapped to
// {0x44, 0x00}, which equals kUltralightAtqa, while version 2 lines are taken as they stand.
TypeAHeader read_type_a(Fields& fields, const Context& ctx, int version) {
  TypeAHeader header;
  header.uid = parse_bytes(fields.require("UID"), ctx, 0);
  header.atqa = parse_array<2>(fields.require("ATQA"), ctx);
  if (version >= kFirstMsbAtqaVersion) std::swap(header.atqa[0], header.atqa[1]);
  header.sak = parse_array<1>(fields.require("SAK"), ctx)[0];
  return header;
}

// ---- MIFARE Classic ----

ClassicImage read_classic(Fields& fields, const Context& ctx, int version) {
  TypeAHeader header = read_type_a(fields, ctx, version);
  const Entry& type = fields.require("Mifare Classic type");
  std::optional<ClassicSize> size;
  // The type must exactly match a name in kClassicTypes; a 2K size has no Flipper name there and
  // is rejected.
  for (const auto& [s, name] : kClassicTypes)
    if (type.value == name) size = s;
  if (!size) {
    ctx.fail(line_place(type.line),
             "Mifare Classic type " + quote_text(type.value) + " is not MINI, 1K or 4K");
  }
  // The data format version is only checked to be a number and marked used, so it is not carried
  // into the extra fields; its value is not kept.
  if (const Entry* format = fields.find("Data format version")) parse_number(*format, ctx, ~0u);

  ClassicImage image = ClassicImage::blank(*size);
  // Holds the source line of each block, 0 until a "Block N" line is seen. It catches duplicate
  // and missing blocks and lets check_classic point at the right line.
  std::vector<unsigned> lines(image.blocks(), 0);
  // Walks every entry instead of using find, so it marks block lines used itself. A block number
  // beyond the card, or one seen twice, is reported.
  for (auto& e : fields.entries()) {
    auto n = numbered(e.key, "Block");
    if (!n) continue;
    e.used = true;
    if (*n >= image.blocks()) {
      ctx.fail(line_place(e.line), "block " + std::to_string(*n) + " on a " +
                                       std::string(classic_size_name(*size)) + " card");
    }
    if (lines[*n]) ctx.fail(line_place(e.line), "block " + std::to_string(*n) + " again");
    lines[*n] = e.line;
    std::vector<bool> known;
    Bytes bytes = parse_bytes(e, ctx, kClassicBlockSize, &known);
    std::copy(bytes.begin(), bytes.end(), image.data.begin() + *n * kClassicBlockSize);
    std::copy(known.begin(), known.end(), image.known.begin() + *n * kClassicBlockSize);
  }
  // Every block of the card needs a line, so a partial block list is refused.
  for (unsigned b = 0; b < image.blocks(); ++b)
    if (!lines[b]) ctx.fail("", "no \"Block " + std::to_string(b) + ":\" line");

  // Data format version 1: which keys are known, one bit a sector.
  for (auto [key, type_of_key] :
       {std::pair{"Key A map", KeyType::kA}, {"Key B map", KeyType::kB}}) {
    const Entry* map = fields.find(key);
    if (!map) continue;
    std::uint64_t bits = 0;
    unsigned digits = 0;
    // Spaces are skipped, and hex digits shift in four bits at a time with the last digit lowest.
    // A non-hex character or more than 16 digits fails. Bit s stands for sector s: with "Key A
    // map: 000000000000000F", sectors 0 to 3 keep their A key and the A key of every higher sector
    // is set unknown.
    for (char c : map->value) {
      if (c == ' ') continue;
      int d = hex_digit(c);
      if (d < 0 || ++digits > kMaxKeyMapSectors / kNibbleBits)
        ctx.fail(line_place(map->line),
                 "\"" + map->key + "\": bad bit mask " + quote_text(map->value));
      bits = bits * kHexBase + static_cast<unsigned>(d);
    }
    for (unsigned s = 0; s < sector_count(*size); ++s)
      if (!((bits >> s) & 1)) image.set_key(s, type_of_key, std::nullopt);
  }

  // The lambda maps a block number to the line recorded above, so any problem check_classic finds
  // is reported at that block's line.
  check_classic(
      image, ctx, [&](unsigned block) { return line_place(lines[block]); }, false);
  // The UID, ATQA and SAK from the header are stored only where they differ from what the image
  // itself reports, so an ordinary dump carries no overrides.
  if (image.card_uid() != header.uid) image.uid = header.uid;
  if (image.card_atqa() != header.atqa) image.atqa = header.atqa;
  if (image.card_sak() != header.sak) image.sak = header.sak;
  // Runs last, after every find and block mark, so only lines that no reader consumed are kept.
  image.flipper_fields = fields.unused();
  return image;
}

// ---- Ultralight / NTAG ----

UltralightImage read_ultralight(Fields& fields, const Context& ctx, int version,
                                const Entry& device) {
  TypeAHeader header = read_type_a(fields, ctx, version);
  const Entry* type_name = &device;
  // Before version 4, or with another device value such as one starting "NTAG", the device value
  // itself is taken as the model name.
  if (version >= kFirstUnifiedUltralightVersion && device.value == kUltralightDevice)
    type_name = &fields.require("NTAG/Ultralight type");
  if (const Entry* format = fields.find("Data format version")) parse_number(*format, ctx, ~0u);

  UltralightImage image;
  if (const Entry* e = fields.find("Mifare version")) {
    auto v = parse_array<kUltralightVersionSize>(*e, ctx);
    // All-zero version and signature bytes count as absent. write_ultralight writes zeros for an
    // absent value, so a round trip keeps them absent.
    if (std::any_of(v.begin(), v.end(), [](std::uint8_t b) { return b; })) image.version = v;
  }
  if (const Entry* e = fields.find("Signature")) {
    auto s = parse_array<kUltralightSignatureSize>(*e, ctx);
    if (std::any_of(s.begin(), s.end(), [](std::uint8_t b) { return b; })) image.signature = s;
  }
  // Counter and Tearing lines are optional for each index; a missing one leaves the image's
  // default value.
  for (unsigned c = 0; c < kUltralightCounters; ++c) {
    std::string n = std::to_string(c);
    if (const Entry* e = fields.find("Counter " + n))
      image.counters[c].value = parse_number(*e, ctx, kCounterLimit);
    if (const Entry* e = fields.find("Tearing " + n))
      image.counters[c].tearing = parse_array<1>(*e, ctx)[0];
  }
  const Entry& total_entry = fields.require("Pages total");
  // Pages read defaults to Pages total and may not exceed it.
  unsigned total = parse_number(total_entry, ctx, kMaxUltralightPages);
  check_ultralight_pages(total, ctx, line_place(total_entry.line));
  unsigned read = total;
  if (const Entry* e = fields.find("Pages read")) read = parse_number(*e, ctx, total);
  if (const Entry* e = fields.find("Failed authentication attempts"))
    image.failed_auth_attempts = parse_number(*e, ctx, ~0u);

  // Pages are zero-filled up to the total, so pages past Pages read need no line.
  image.pages.assign(std::size_t{total} * kPageSize, 0);
  std::vector<unsigned> lines(total, 0);
  for (auto& e : fields.entries()) {
    auto n = numbered(e.key, "Page");
    if (!n) continue;
    e.used = true;
    // Page lines up to the total are accepted even above Pages read; only the pages below Pages
    // read must be present.
    if (*n >= total) {
      ctx.fail(line_place(e.line), "page " + std::to_string(*n) +
                                       " beyond \"Pages total: " + std::to_string(total) + "\"");
    }
    if (lines[*n]) ctx.fail(line_place(e.line), "page " + std::to_string(*n) + " again");
    lines[*n] = e.line;
    Bytes bytes = parse_bytes(e, ctx, kPageSize);
    std::copy(bytes.begin(), bytes.end(), image.pages.begin() + *n * kPageSize);
  }
  for (unsigned p = 0; p < read; ++p)
    if (!lines[p]) ctx.fail("", "no \"Page " + std::to_string(p) + ":\" line");
  // pages_read is kept only when it is below the total, and write_ultralight then writes just that
  // many pages.
  if (read < total) image.pages_read = read;

  // Runs before the model lookup so that image.type already holds the type derived here, which the
  // named model is checked against.
  finish_ultralight(image);
  const UltralightModel* named = nullptr;
  for (const auto& m : ultralight_models())
    if (m.name == type_name->value) named = &m;
  // The named model is taken when its page count equals the total and either no nonzero version
  // bytes were read or the derived type agrees. Otherwise a note is raised only if nothing was
  // derived or the name is unknown; a known name that disagrees with a derived type leaves the
  // derived type in place without a note.
  if (named && named->pages == total && (!image.version || named->type == image.type)) {
    image.type = named->type;
  } else if (image.type == UltralightType::kUnknown || !named) {
    ctx.note(NoteKind::kIgnored, std::nullopt, line_place(type_name->line),
             "type " + quote_text(type_name->value) + " with " + std::to_string(total) +
                 " pages is not one vexa knows; the image is kept as a generic Ultralight");
  }
  // Kept only where they are not what every Ultralight/NTAG answers.
  if (header.uid != image.card_uid()) image.uid = header.uid;
  if (header.atqa != kUltralightAtqa) image.atqa = header.atqa;
  if (header.sak != kUltralightSak) image.sak = header.sak;
  image.flipper_fields = fields.unused();
  return image;
}

// ---- ISO 15693 ----

Iso15693Image read_iso15693(Fields& fields, const Context& ctx, std::string_view device) {
  Iso15693Image image;
  const Entry& uid_entry = fields.require("UID");
  image.uid = parse_bytes(uid_entry, ctx, kIso15693UidSize);
  // Only a device name other than the two standard ones, such as a SLIX variant, is kept, so the
  // writer can restore it.
  if (device != kIso15693Device && device != kIso15693Legacy) image.flipper_device_type = device;
  image.dsfid = parse_array<1>(fields.require("DSFID"), ctx)[0];
  image.afi = parse_array<1>(fields.require("AFI"), ctx)[0];
  if (const Entry* e = fields.find("IC Reference")) image.ic_reference = parse_array<1>(*e, ctx)[0];
  const Entry* dsfid_lock = fields.find("Lock DSFID");
  const Entry* afi_lock = fields.find("Lock AFI");
  // Whether these Lock lines are present also decides below whether Security Status uses the
  // legacy layout.
  if (dsfid_lock) image.dsfid_locked = parse_bool(*dsfid_lock, ctx);
  if (afi_lock) image.afi_locked = parse_bool(*afi_lock, ctx);
  const Entry& count_entry = fields.require("Block Count");
  unsigned count = parse_number(count_entry, ctx, kMaxIso15693Blocks);
  const Entry& size_entry = fields.require("Block Size");
  image.block_size = parse_array<1>(size_entry, ctx)[0];
  // Block Size is read as one hex byte, so the 20 in the message is hex, meaning 32 bytes.
  if (count == 0 || image.block_size == 0 || image.block_size > kMaxIso15693BlockSize) {
    ctx.fail(line_place(count == 0 ? count_entry.line : size_entry.line),
             "block count 1..256 and block size 01..20 (hex) expected");
  }
  // Data Content must hold exactly count times block size bytes; for example, 4 blocks of 4 bytes
  // need 16.
  image.data =
      parse_bytes(fields.require("Data Content"), ctx, std::size_t{count} * image.block_size);
  if (const Entry* e = fields.find("Security Status")) {
    // A file with neither Lock line is treated as legacy. Its Security Status has one extra
    // leading byte for the DSFID and AFI locks, so 4 blocks need 5 bytes, and that byte is removed
    // after its bits are read.
    bool legacy = !dsfid_lock && !afi_lock;
    Bytes status = parse_bytes(*e, ctx, count + (legacy ? 1 : 0));
    if (legacy) {
      image.dsfid_locked = (status.front() & kLegacyDsfidLock) != 0;
      image.afi_locked = (status.front() & kLegacyAfiLock) != 0;
      status.erase(status.begin());
    }
    std::vector<bool> locked;
    // Only bit 0x01 of each remaining byte marks a block as locked; the other bits are dropped.
    for (auto s : status) locked.push_back((s & kBlockLocked) != 0);
    image.block_locked = locked;
  }
  image.flipper_fields = fields.unused();
  return image;
}

}  // namespace

// Tests only the first content line, and only for the Filetype key without regard to case;
// parse_flipper then requires the exact value.
bool sniff_flipper(std::string_view content) {
  return looks_like_text(content) && starts_with_ci(first_content_line(content), "Filetype:");
}

ReadResult parse_flipper(std::string_view content, const Context& ctx) {
  Fields fields(content, ctx);
  const Entry* first = fields.first();
  // The first field line must be the Filetype line; a Filetype line appearing later is not enough.
  if (!first || first->key != "Filetype" || first->value != kFiletype) {
    ctx.fail(first ? line_place(first->line) : "",
             "not a Flipper NFC file (no \"Filetype: Flipper NFC device\" first)");
  }
  // Marks Filetype used so that unused() does not copy it, since each writer emits its own.
  fields.find("Filetype");
  // The version is read as any unsigned number; it changes parsing only through its comparisons
  // with 3 and 4.
  int version = static_cast<int>(parse_number(fields.require("Version"), ctx, ~0u));
  const Entry& device = fields.require("Device type");

  // The ClassicImage is a placeholder that each branch below replaces.
  ReadResult result{ClassicImage{}, Format::kFlipper, {}};
  // A device value that starts with either prefix, such as "NTAG216" or "NTAG/Ultralight", selects
  // the Ultralight reader.
  bool ultralight = std::any_of(std::begin(kUltralightPrefixes), std::end(kUltralightPrefixes),
                                [&](std::string_view p) { return device.value.rfind(p, 0) == 0; });
  // The Classic name must match exactly and is tested first. In each branch, expect_type runs
  // before the image is parsed.
  if (device.value == kClassicDevice) {
    ctx.expect_type(CardType::kClassic, line_place(device.line));
    result.image = read_classic(fields, ctx, version);
  } else if (ultralight) {
    ctx.expect_type(CardType::kUltralight, line_place(device.line));
    result.image = read_ultralight(fields, ctx, version, device);
  } else if (device.value == kIso15693Device || device.value == kIso15693Legacy ||
             device.value.rfind(kSlixPrefix, 0) == 0) {
    ctx.expect_type(CardType::kIso15693, line_place(device.line));
    result.image = read_iso15693(fields, ctx, device.value);
  } else {
    ctx.fail(line_place(device.line),
             "device type " + quote_text(device.value) +
                 " is not a MIFARE Classic, Ultralight/NTAG or ISO 15693 tag");
  }
  return result;
}

}  // namespace vexa::card_image::detail
