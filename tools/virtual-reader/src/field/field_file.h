// The field file: the reader's settings and every card, as JSON.
#ifndef VEXA_VIRTUAL_READER_FIELD_FIELD_FILE_H
#define VEXA_VIRTUAL_READER_FIELD_FIELD_FILE_H

#include <filesystem>
#include <optional>
#include <string>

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

}  // namespace vexa::virtual_reader

#endif  // VEXA_VIRTUAL_READER_FIELD_FIELD_FILE_H
