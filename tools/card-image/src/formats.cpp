// The formats as callers ask for them: names and extensions, detection by
// content, and reading and writing through the format's row in the table.
#include <algorithm>
#include <cctype>
#include <fstream>

#include "internal.hpp"

namespace vexa::card_image {

namespace {

// Casts to unsigned char because passing a negative char to std::tolower is undefined.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

const detail::FormatRow& row_of(Format format) {
  for (const auto& row : detail::format_rows())
    if (row.info.format == format) return row;
  // Reached only when a Format value has no row in the table of formats.
  throw std::logic_error("a card-image format without a row in the table of formats");
}

// What the content alone says, if anything.
const detail::FormatRow* row_from_content(std::string_view content) {
  // Strips a UTF-8 byte order mark so that the text sniffers see the first real character. Only
  // sniffing sees the stripped view; parse_image passes the content unchanged to parse.
  constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
  if (content.substr(0, kUtf8Bom.size()) == kUtf8Bom) content.remove_prefix(kUtf8Bom.size());
  // The first row whose sniff accepts wins, so table order matters. The binary row comes first and
  // takes all content that is not text.
  for (const auto& row : detail::format_rows())
    if (row.sniff(content)) return &row;
  return nullptr;
}

}  // namespace

const FormatInfo& format_info(Format format) { return row_of(format).info; }

std::string_view format_name(Format format) { return format_info(format).name; }

std::string format_names(std::string_view separator) {
  std::string out;
  for (const auto& row : detail::format_rows())
    out += (out.empty() ? "" : std::string(separator)) + std::string(row.info.name);
  return out;
}

// Case-insensitive, and matches either a format name or an extension without its dot. Example:
// "TXT" finds ".txt", the MCT row.
std::optional<Format> format_from_name(std::string_view name) {
  std::string wanted = lower(name);
  for (const auto& row : detail::format_rows()) {
    if (row.info.name == wanted) return row.info.format;
    for (auto ext : row.info.extensions)
      if (ext.substr(1) == wanted) return row.info.format;
  }
  return std::nullopt;
}

std::optional<Format> format_from_extension(const std::filesystem::path& path) {
  // The extension keeps its dot and is lowercased. Example: "card.MFD" gives ".mfd", the binary
  // row.
  std::string ext = lower(path.extension().string());
  for (const auto& row : detail::format_rows())
    for (auto e : row.info.extensions)
      if (e == ext) return row.info.format;
  return std::nullopt;
}

bool format_supports(Format format, CardType type) {
  const auto& cards = format_info(format).cards;
  return std::find(cards.begin(), cards.end(), type) != cards.end();
}

std::optional<Format> detect_format(std::string_view content, const std::filesystem::path& path) {
  if (const auto* row = row_from_content(content)) return row->info.format;
  return format_from_extension(path);
}

// The content's own format is used first. A format given in options can override it only when the
// sniff is not conclusive and the asked format accepts any bytes. Example: eml-looking text read
// as binary is allowed, but JSON read as eml fails. After that come the asked format, then the
// name's extension.
ReadResult parse_image(std::string_view content, std::string_view name,
                       const ReadOptions& options) {
  std::vector<Note> notes;
  detail::Context ctx{name, options, notes};
  const detail::FormatRow* row = row_from_content(content);
  if (options.format && row && *options.format != row->info.format) {
    const detail::FormatRow& asked = row_of(*options.format);
    if (row->conclusive || !asked.any_bytes) {
      ctx.fail("", "the content is " + std::string(row->info.description) + ", not " +
                       std::string(asked.info.description));
    }
    row = &asked;
  }
  if (!row && options.format) row = &row_of(*options.format);
  if (!row) {
    if (auto format = format_from_extension(std::filesystem::path(std::string(name))))
      row = &row_of(*format);
  }
  if (!row) {
    ctx.fail("", "unknown format: neither the content nor the name tells it (formats: " +
                     format_names(", ") + ")");
  }
  ReadResult result = row->parse(content, ctx);
  // The format recorded is the chosen row's, and the notes are the ones the parse collected
  // through ctx.
  result.format = row->info.format;
  result.notes = std::move(notes);
  return result;
}

std::string read_file(const std::filesystem::path& path, std::uintmax_t limit) {
  namespace fs = std::filesystem;
  const std::string name = path.string();
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // Status is checked before opening, so a missing path, a directory or a device each get their
  // own message.
  if (ec || !fs::exists(status)) {
    throw Error(name + ": cannot open the file" +
                (ec ? ": " + ec.message() : std::string(": no such file")));
  }
  if (fs::is_directory(status)) throw Error(name + ": a directory, not a file");
  // A device or a pipe may never end (/dev/zero).
  if (!fs::is_regular_file(status)) throw Error(name + ": not a regular file (a device or a pipe)");
  auto too_large = [&] {
    return Error(name + ": larger than " + std::to_string(limit) + " bytes, too large to be read");
  };
  const std::uintmax_t size = fs::file_size(path, ec);
  // If file_size fails, this check is skipped and the chunk loop below enforces the limit.
  if (!ec && size > limit) throw too_large();
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(name + ": cannot open the file");
  std::string content;
  // Reads in 65536-byte chunks.
  constexpr std::size_t kChunk = 1 << 16;
  std::vector<char> chunk(kChunk);
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    content.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    // A file that grew since its size was asked stops at the limit too.
    if (content.size() > limit) throw too_large();
  }
  // Only bad() means a read error; the fail and eof states after the last partial read are the
  // normal end.
  if (in.bad()) throw Error(name + ": cannot read the file");
  return content;
}

ReadResult read_image(const std::filesystem::path& path, const ReadOptions& options) {
  // Uses read_file's default limit and the path as the name, so the name's extension and the ISO
  // 15693 UID can come from it.
  return parse_image(read_file(path), path.string(), options);
}

std::string write_image(const CardImage& image, Format format) {
  CardType type = card_type_of(image);
  const detail::FormatRow& row = row_of(format);
  // Rejects a card type the format's row does not list; in the table, MCT lists only Classic.
  if (!format_supports(format, type)) {
    throw Error("the " + std::string(row.info.description) + " format does not hold a " +
                std::string(card_type_name(type)) + " image");
  }
  return row.write(image);
}

// Throws the first malformed-access note that check_classic recorded; notes of other kinds pass.
void require_valid_access(const ReadResult& result) {
  for (const auto& note : result.notes)
    if (note.kind == NoteKind::kMalformedAccess) throw Error(note.message);
}

}  // namespace vexa::card_image
