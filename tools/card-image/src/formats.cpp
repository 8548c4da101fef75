// Format names and detection, and the dispatch to each format's reader and
// writer.
#include <algorithm>
#include <cctype>
#include <fstream>

#include "internal.hpp"

namespace vexa::card_image {

namespace {

struct FormatInfo {
  Format format;
  std::string_view name;
  std::string_view description;
  std::initializer_list<std::string_view> extensions;
  std::initializer_list<CardType> cards;
};

const FormatInfo kFormats[] = {
    {Format::kBinary,
     "bin",
     "raw binary",
     {".bin", ".mfd", ".dump"},
     {CardType::kClassic, CardType::kUltralight, CardType::kIso15693}},
    {Format::kEml,
     "eml",
     "Proxmark3 eml",
     {".eml"},
     {CardType::kClassic, CardType::kUltralight, CardType::kIso15693}},
    {Format::kProxmarkJson,
     "json",
     "Proxmark3 JSON",
     {".json"},
     {CardType::kClassic, CardType::kUltralight, CardType::kIso15693}},
    {Format::kMct, "mct", "MIFARE Classic Tool", {".mct", ".txt"}, {CardType::kClassic}},
    {Format::kFlipper,
     "nfc",
     "Flipper NFC",
     {".nfc"},
     {CardType::kClassic, CardType::kUltralight, CardType::kIso15693}},
};

const FormatInfo& info(Format format) {
  for (const auto& f : kFormats)
    if (f.format == format) return f;
  return kFormats[0];
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The bytes after a UTF-8 lead byte, or -1 for a byte no character starts with.
int utf8_continuations(unsigned char lead) {
  constexpr unsigned char kTwo = 0xC2, kThree = 0xE0, kFour = 0xF0, kPast = 0xF5;
  if (lead < kTwo) return -1;
  if (lead < kThree) return 1;
  if (lead < kFour) return 2;
  if (lead < kPast) return 3;
  return -1;
}

// Printable characters (UTF-8 beyond ASCII, as in a card's name or a
// comment) and line ends only: no control byte, no malformed sequence.
bool is_text(std::string_view content) {
  constexpr unsigned char kDelete = 0x7F, kContinuationMask = 0xC0, kContinuation = 0x80;
  for (std::size_t i = 0; i < content.size(); ++i) {
    const auto u = static_cast<unsigned char>(content[i]);
    if (u == '\n' || u == '\r' || u == '\t' || (u >= ' ' && u < kDelete)) continue;
    if (u == kDelete) return false;
    const int more = utf8_continuations(u);
    if (more < 0 || i + more >= content.size()) return false;
    for (int k = 1; k <= more; ++k) {
      if ((static_cast<unsigned char>(content[i + k]) & kContinuationMask) != kContinuation)
        return false;
    }
    i += more;
  }
  return true;
}

std::string_view first_content_line(std::string_view content) {
  for (const auto& line : detail::split_lines(content)) {
    std::string_view text = detail::trim(line.text);
    if (!text.empty() && text.front() != '#') return text;
  }
  return {};
}

// Every line hex digits (or a '#' comment): eml.
bool all_hex_lines(std::string_view content) {
  bool any = false;
  for (const auto& line : detail::split_lines(content)) {
    std::string_view text = detail::trim(line.text);
    if (text.empty() || text.front() == '#') continue;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return detail::hex_digit(c) >= 0; }))
      return false;
    any = true;
  }
  return any;
}

// What the content alone says, if anything.
std::optional<Format> format_from_content(std::string_view content) {
  constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
  if (content.substr(0, kUtf8Bom.size()) == kUtf8Bom) content.remove_prefix(kUtf8Bom.size());
  if (!is_text(content)) return Format::kBinary;
  std::string_view first = first_content_line(content);
  if (!first.empty() && first.front() == '{') return Format::kProxmarkJson;
  if (detail::starts_with_ci(first, "Filetype:")) return Format::kFlipper;
  if (first.rfind("+Sector:", 0) == 0) return Format::kMct;
  if (all_hex_lines(content)) return Format::kEml;
  return std::nullopt;
}

}  // namespace

std::string_view format_name(Format format) { return info(format).name; }

std::optional<Format> format_from_name(std::string_view name) {
  std::string wanted = lower(name);
  for (const auto& f : kFormats) {
    if (f.name == wanted) return f.format;
    for (auto ext : f.extensions)
      if (ext.substr(1) == wanted) return f.format;
  }
  return std::nullopt;
}

std::optional<Format> format_from_extension(const std::filesystem::path& path) {
  std::string ext = lower(path.extension().string());
  for (const auto& f : kFormats)
    for (auto e : f.extensions)
      if (e == ext) return f.format;
  return std::nullopt;
}

bool format_supports(Format format, CardType type) {
  const auto& cards = info(format).cards;
  return std::find(cards.begin(), cards.end(), type) != cards.end();
}

std::optional<Format> detect_format(std::string_view content, const std::filesystem::path& path) {
  if (auto format = format_from_content(content)) return format;
  return format_from_extension(path);
}

ReadResult parse_image(std::string_view content, std::string_view name,
                       const ReadOptions& options) {
  std::vector<Note> notes;
  detail::Context ctx{name, options, notes};
  auto from_content = format_from_content(content);
  // A text file of hex lines could in theory be a raw image that happens
  // to be text; only the caller can say so.
  bool self_describing = from_content && *from_content != Format::kEml;
  std::optional<Format> format = from_content;
  if (options.format && from_content && *options.format != *from_content) {
    bool binary_as_eml = *options.format == Format::kBinary && *from_content == Format::kEml;
    if (self_describing || !binary_as_eml) {
      ctx.fail("", "the content is " + std::string(info(*from_content).description) + ", not " +
                       std::string(info(*options.format).description));
    }
    format = options.format;
  }
  if (!format) format = options.format;
  if (!format) format = format_from_extension(std::filesystem::path(std::string(name)));
  if (!format) {
    ctx.fail("",
             "unknown format: neither the content nor the name tells it (formats: bin, eml, "
             "json, mct, nfc)");
  }

  ReadResult result{ClassicImage{}, *format, {}};
  switch (*format) {
    case Format::kBinary:
      result = detail::parse_binary(content, ctx);
      break;
    case Format::kEml:
      result = detail::parse_eml(content, ctx);
      break;
    case Format::kProxmarkJson:
      result = detail::parse_proxmark_json(content, ctx);
      break;
    case Format::kMct:
      result = detail::parse_mct(content, ctx);
      break;
    case Format::kFlipper:
      result = detail::parse_flipper(content, ctx);
      break;
  }
  result.format = *format;
  result.notes = std::move(notes);
  return result;
}

std::string read_file(const std::filesystem::path& path, std::uintmax_t limit) {
  namespace fs = std::filesystem;
  const std::string name = path.string();
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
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
  if (!ec && size > limit) throw too_large();
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(name + ": cannot open the file");
  std::string content;
  constexpr std::size_t kChunk = 1 << 16;
  std::vector<char> chunk(kChunk);
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    content.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    // A file that grew since its size was asked stops at the limit too.
    if (content.size() > limit) throw too_large();
  }
  if (in.bad()) throw Error(name + ": cannot read the file");
  return content;
}

ReadResult read_image(const std::filesystem::path& path, const ReadOptions& options) {
  return parse_image(read_file(path), path.string(), options);
}

std::string write_image(const CardImage& image, Format format) {
  CardType type = card_type_of(image);
  if (!format_supports(format, type)) {
    throw Error("the " + std::string(info(format).description) + " format does not hold a " +
                std::string(card_type_name(type)) + " image");
  }
  switch (format) {
    case Format::kBinary:
      return detail::write_binary(image);
    case Format::kEml:
      return detail::write_eml(image);
    case Format::kProxmarkJson:
      return detail::write_proxmark_json(image);
    case Format::kMct:
      return detail::write_mct(std::get<ClassicImage>(image));
    case Format::kFlipper:
      return detail::write_flipper(image);
  }
  return {};
}

void require_valid_access(const ReadResult& result) {
  for (const auto& note : result.notes)
    if (note.kind == NoteKind::kMalformedAccess) throw Error(note.message);
}

}  // namespace vexa::card_image
