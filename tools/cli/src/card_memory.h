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

#include "command_tree.h"
#include "hex.h"
#include "invocation.h"
#include "procedures/restore_report.h"

namespace vexa::cli {

namespace ci = vexa::card_image;

// The card-image formats' names joined by '|' ("bin|eml|..."), for --format.
std::string formatNames();
// --format FORMAT, checked against the formats the card-image library knows.
CLI::Option* addFormatOption(CLI::App* app, std::string& into);

// The format a dump is written in: --format, else the file's extension;
// checked, with the file's place, before the card is read. Throws
// UsageError.
ci::Format outputFormat(const std::string& path, const std::string& format, ci::CardType type);
// Writes the image when there is a format (-o was given), replacing the
// file atomically, and returns the file written; a file that cannot be
// written is a CommandFailed and leaves the earlier file as it was.
std::optional<std::string> saveImage(const std::string& path, const ci::CardImage& image,
                                     std::optional<ci::Format> format);
// What the file written in `format` (when -o was given) does not keep as the
// image has it, one warning each: a fact it drops, or one the card did not
// tell and the format must state all the same ("F: the AFI lock: not known,
// written as false").
std::vector<std::string> imageLosses(const std::string& path, const ci::CardImage& image,
                                     std::optional<ci::Format> format);

// Reads FILE as a card of `type`: an unreadable file (a directory, a
// device, one larger than a card image can be), a malformed one, an unknown
// format or a file of another card type is a UsageError (exit 2) naming the
// file.
// `blockSize`: of an ISO/IEC 15693 tag, for the formats that do not say.
ci::ReadResult readImageOf(const std::string& path, const std::string& format, ci::CardType type,
                           std::optional<unsigned> blockSize = std::nullopt);

// Spaced hex with "??" for each byte not known.
std::string spacedHexKnown(ByteView bytes, const std::vector<bool>& known);

// Block numbers as ranges: "4-6, 8".
std::string blockRanges(const std::vector<int>& blocks);

// The outcomes of a restore (procedures/restore_report.h):
// {"written": [...], ..., "<unit>s": [{"<unit>": n, "status": ..., "reason": ...}]}
json outcomesJson(const std::vector<Outcome>& outcomes, const std::string& unit);
// A table with one row for each run of consecutive numbers with the same
// outcome (`outcomes` in order), then the rows of `extra` (three cells).
void printOutcomes(std::ostream& out, const std::string& heading,
                   const std::vector<Outcome>& outcomes,
                   const std::vector<std::vector<std::string>>& extra = {});

}  // namespace vexa::cli
