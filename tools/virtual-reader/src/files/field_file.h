// The field file: the reader's settings and every card, as JSON.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "field/field.h"
#include "reader/virtual_reader.h"

namespace vexa::virtual_reader {

// Where the field file lies: card images it names are relative to it.
struct FieldFileContext {
  std::filesystem::path directory;
};

// Reads a field file's text into `reader` and `field`. Returns the problem
// (naming where in the document it is) when the text is not a valid field,
// in which case neither is touched. Every key must be one the format knows.
std::optional<std::string> fieldFromText(const std::string& text, ReaderState& reader, Field& field,
                                         const FieldFileContext& context = {});

std::string fieldToText(const ReaderState& reader, const Field& field);

// Loads the field from the file `file` that holds `content`: a field file,
// whose card images are relative to it, or a card image, which makes a
// one-card field. Returns the problem (naming the file or the place in
// the document), in which case neither `reader` nor `field` is touched.
std::optional<std::string> loadFieldFile(const std::filesystem::path& file,
                                         const std::string& content, ReaderState& reader,
                                         Field& field);

// What saving a field writes: the field file's text (none for a field that
// is one card image) and each card image file's bytes in its own format.
struct FieldFiles {
  std::string fieldText;
  std::vector<std::pair<std::string, std::string>> images;  // file, bytes
  bool operator==(const FieldFiles&) const = default;
};
FieldFiles fieldFilesOf(const ReaderState& reader, const Field& field);

// The card as the field file describes it, memory included (for a card
// from an image, the image's bytes): equal texts, the same card.
std::string cardEntryText(const Card& card);

}  // namespace vexa::virtual_reader
