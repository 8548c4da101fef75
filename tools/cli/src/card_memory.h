// What the whole-card commands (mf/ul/iso15693 dump and restore, mf keys)
// share: card-image files in and out, with the card-image library's errors
// turned into the tool's, and the text view of bytes some of which are
// unknown.
#pragma once

#include <optional>
#include <string>
#include <vector>
#include <vexa/card_image/formats.hpp>
#include <vexa/card_image/image.hpp>

#include "command.h"
#include "hex.h"

namespace vexa::cli {

namespace ci = vexa::card_image;

// "bin|eml|json|mct|nfc", for --format.
std::string formatNames();
// --format FORMAT, checked against the formats the card-image library knows.
CLI::Option* addFormatOption(CLI::App* app, std::string& into);

// The format a dump is written in: --format, else the file's extension;
// checked before the card is read. Throws UsageError.
ci::Format outputFormat(const std::string& path, const std::string& format, ci::CardType type);
// Writes the image; a file that cannot be written is a CommandFailed.
void saveImage(const std::string& path, const ci::CardImage& image, ci::Format format);

// Reads FILE as a card of `type`: an unreadable file, a malformed one, an
// unknown format or a file of another card type is a UsageError (exit 2)
// naming the file.
ci::ReadResult readImageOf(const std::string& path, const std::string& format, ci::CardType type);

// Spaced hex with "??" for each byte not known.
std::string spacedHexKnown(ByteView bytes, const std::vector<bool>& known);

// Block numbers as ranges: "4-6, 8".
std::string blockRanges(const std::vector<int>& blocks);

}  // namespace vexa::cli
