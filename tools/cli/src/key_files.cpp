/*
 * Decides whether a --keys file is a key dictionary or a MIFARE Classic card image, and extracts
 * its keys. looksLikeImage sniffs the content: binary counts as an image only when its size is a
 * Classic dump's, and text is a dictionary when its first non-comment line starts like a key,
 * otherwise an image when card_image detects a non-binary format. keysOfFile then parses with
 * card_image's dictionary or image reader, turns its errors into UsageError, and refuses a file
 * that yields no key.
 */
#include "key_files.h"

#include <algorithm>
#include <vexa/card_image/formats.hpp>
#include <vexa/card_image/keys.hpp>

#include "errors.h"

namespace vexa::cli {
namespace {

namespace ci = vexa::card_image;

// Two hex digits per key byte: a 6-byte key makes a 12-digit line.
constexpr std::size_t kKeyDigits = ci::kKeySize * 2;
constexpr char kComment = '#';
constexpr std::string_view kBlanks = " \t\r";

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool isText(std::string_view content) {
  return std::all_of(content.begin(), content.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    // Text means only newline, carriage return, tab and ASCII 0x20 to 0x7E; any one other byte
    // makes the whole content binary.
    return u == '\n' || u == '\r' || u == '\t' || (u >= ' ' && u < 0x7F);
  });
}

// The first line that is neither blank nor a comment, trimmed.
std::string_view firstContentLine(std::string_view content) {
  while (!content.empty()) {
    // On a last line without a newline, find gives npos, and min clamps it to the remaining
    // length; the next line's end + 1 likewise stops at the end.
    const std::size_t end = std::min(content.find('\n'), content.size());
    std::string_view line = content.substr(0, end);
    content.remove_prefix(std::min(end + 1, content.size()));
    const std::size_t from = line.find_first_not_of(kBlanks);
    if (from == std::string_view::npos) continue;
    // Trims blanks at both ends; all-blank lines were skipped above, so the line is non-empty and
    // front() is valid.
    line = line.substr(from, line.find_last_not_of(kBlanks) + 1 - from);
    if (line.front() != kComment) return line;
  }
  return {};
}

// A dictionary's line: 12 hex digits, then nothing, blanks or a comment.
bool isKeyLine(std::string_view line) {
  if (line.size() < kKeyDigits || !std::all_of(line.begin(), line.begin() + kKeyDigits, isHexDigit))
    return false;
  // After the 12 digits comes the end, a blank or '#': "FFFFFFFFFFFF # default" passes, a 13-digit
  // line fails.
  return line.size() == kKeyDigits || kBlanks.find(line[kKeyDigits]) != std::string_view::npos ||
         line[kKeyDigits] == kComment;
}

bool isClassicDumpSize(std::size_t size) {
  // Whole 16-byte blocks, and a block count that card_image knows as a Classic size.
  return size % ci::kClassicBlockSize == 0 &&
         ci::classic_size_from_blocks(static_cast<unsigned>(size / ci::kClassicBlockSize))
             .has_value();
}

// A card image rather than a dictionary: a text file in an image format
// whose first line is not a key, or binary of a MIFARE Classic's size
// (never a multiple of 6 bytes, as a binary dictionary is).
bool looksLikeImage(std::string_view content, const std::string& name) {
  if (!isText(content)) return isClassicDumpSize(content.size());
  if (isKeyLine(firstContentLine(content))) return false;
  const auto format = ci::detect_format(content, name);
  // Text in no recognised format, or one card_image takes as binary, stays a dictionary.
  return format && *format != ci::Format::kBinary;
}

void addUnique(std::vector<ci::Key>& keys, const std::optional<ci::Key>& key) {
  // Keeps the first occurrence and the file's order; absent keys and repeats are dropped.
  if (key && std::find(keys.begin(), keys.end(), *key) == keys.end()) keys.push_back(*key);
}

std::vector<ci::Key> keysOfImage(std::string_view content, const std::string& name) {
  ci::ReadOptions options;
  // Reads the file as a Classic image; any other card type is refused below by name.
  options.card_type = ci::CardType::kClassic;
  const ci::ReadResult read = ci::parse_image(content, name, options);
  const auto* image = std::get_if<ci::ClassicImage>(&read.image);
  if (image == nullptr) {
    throw UsageError(name + ": the file holds a " +
                     std::string(ci::card_type_name(ci::card_type_of(read.image))) +
                     " image, not a MIFARE Classic's keys");
  }
  std::vector<ci::Key> keys;
  // Both keys of each sector, A before B.
  for (unsigned s = 0; s < ci::sector_count(image->size); ++s) {
    addUnique(keys, image->key_a(s));
    addUnique(keys, image->key_b(s));
  }
  return keys;
}

}  // namespace

KeysFound keysOfFile(std::string_view content, const std::string& name) {
  KeysFound found{{},
                  looksLikeImage(content, name) ? KeySource::kCardImage : KeySource::kDictionary};
  try {
    found.keys = found.source == KeySource::kCardImage ? keysOfImage(content, name)
                                                       : ci::parse_key_dictionary(content, name);
  } catch (const ci::Error& e) {
    // card_image's errors become usage errors with the same message.
    throw UsageError(e.what());
  }
  if (found.keys.empty()) {
    throw UsageError(name + (found.source == KeySource::kCardImage ? ": the card image holds no key"
                                                                   : ": holds no key"));
  }
  return found;
}

}  // namespace vexa::cli
