/*
 * Links the command line to the card image library: choosing a file format, reading an image of
 * the expected card type, writing it together with the losses its format causes, and showing bytes
 * and per-block outcomes. Library errors become UsageError when reading and CommandFailed when
 * writing. An empty format string means the format is decided from the content or the extension,
 * while a missing format optional means nothing is written. Outcome lists are shown as rows over
 * runs of consecutive positions.
 */
#include "card_memory.h"

#include <vexa/card_image/formats.hpp>

#include "errors.h"
#include "file_io.h"
#include "table.h"

namespace vexa::cli {
namespace {

constexpr const char* kUnknownByte = "??";

std::vector<std::string> formatList() {
  std::vector<std::string> names;
  for (const ci::Format f : ci::kAllFormats) names.emplace_back(ci::format_name(f));
  return names;
}

std::string describe(ci::CardType type) { return std::string(ci::card_type_name(type)); }

}  // namespace

std::string formatNames() {
  std::string out;
  // Joined with '|' for the help's type name, for example "a|b|c".
  for (const std::string& n : formatList()) out += (out.empty() ? "" : "|") + n;
  return out;
}

CLI::Option* addFormatOption(CLI::App* app, std::string& into) {
  return app
      ->add_option("--format", into, "the file's format (default: from its content or extension)")
      ->type_name(formatNames())
      ->check(CLI::IsMember(formatList(), CLI::ignore_case).description(""));
}

ci::Format outputFormat(const std::string& path, const std::string& format, ci::CardType type) {
  // The output path is checked before the format is worked out.
  checkOutput(path);
  std::optional<ci::Format> chosen =
      format.empty() ? ci::format_from_extension(path) : ci::format_from_name(format);
  if (!chosen) {
    throw UsageError(path + ": cannot tell the format from the name; give --format " +
                     formatNames());
  }
  if (!ci::format_supports(*chosen, type)) {
    throw UsageError("the " + std::string(ci::format_name(*chosen)) + " format does not hold a " +
                     describe(type) + " image");
  }
  return *chosen;
}

std::optional<std::string> saveImage(const std::string& path, const ci::CardImage& image,
                                     std::optional<ci::Format> format) {
  // With no format nothing is written, and the caller gets std::nullopt instead of a path.
  if (!format) return std::nullopt;
  std::string bytes;
  try {
    bytes = ci::write_image(image, *format);
  } catch (const ci::Error& e) {
    throw CommandFailed(path + ": " + e.what());
  }
  writeOutput(path, bytes);
  return path;
}

std::vector<std::string> imageLosses(const std::string& path, const ci::CardImage& image,
                                     std::optional<ci::Format> format) {
  if (!format) return {};
  std::vector<std::string> losses = ci::write_losses(image, *format, path);
  // Each loss is prefixed with the path, so that the losses of several files can be told apart.
  for (std::string& loss : losses) loss = path + ": " + loss;
  return losses;
}

ci::ReadResult readImageOf(const std::string& path, const std::string& format, ci::CardType type,
                           std::optional<unsigned> blockSize) {
  ci::ReadOptions options;
  options.block_size = blockSize;
  if (!format.empty()) options.format = ci::format_from_name(format);
  options.card_type = type;
  const std::string content = readInput(path, kCardImageInput);
  ci::ReadResult result{ci::ClassicImage{}, ci::Format::kBinary, {}};
  try {
    result = ci::parse_image(content, path, options);
  } catch (const ci::Error& e) {
    // A file that does not parse is treated as a problem with the user's input.
    throw UsageError(e.what());
  }
  const ci::CardType found = ci::card_type_of(result.image);
  // A file that parses but holds another card type is refused too.
  if (found != type) {
    throw UsageError(path + ": the file holds a " + describe(found) + " image, not a " +
                     describe(type));
  }
  return result;
}

std::string spacedHexKnown(ByteView bytes, const std::vector<bool>& known) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ' ';
    out += known[i] ? hex(bytes.subspan(i, 1)) : kUnknownByte;
  }
  return out;
}

// Groups runs of consecutive ascending numbers, so {1,2,3,5,7,8} gives "1-3, 5, 7-8"; an empty
// list gives "-".
std::string blockRanges(const std::vector<int>& blocks) {
  std::string out;
  for (std::size_t i = 0; i < blocks.size();) {
    std::size_t j = i;
    while (j + 1 < blocks.size() && blocks[j + 1] == blocks[j] + 1) ++j;
    out += (out.empty() ? "" : ", ") + std::to_string(blocks[i]);
    if (j > i) out += "-" + std::to_string(blocks[j]);
    i = j + 1;
  }
  return out.empty() ? "-" : out;
}

json outcomesJson(const std::vector<Outcome>& outcomes, const std::string& unit) {
  json out = json::object();
  // One count per status, followed by the full list under the plural of unit, for example
  // "blocks".
  for (const char* status : kOutcomeStatuses) out[status] = withStatus(outcomes, status);
  json list = json::array();
  for (const Outcome& o : outcomes) {
    json one = {{unit, o.at}, {"status", o.status}};
    if (!o.reason.empty()) one["reason"] = o.reason;
    list.push_back(std::move(one));
  }
  out[unit + "s"] = std::move(list);
  return out;
}

void printOutcomes(std::ostream& out, const std::string& heading,
                   const std::vector<Outcome>& outcomes,
                   const std::vector<std::vector<std::string>>& extra) {
  Table t({{heading}, {"status"}, {"reason"}});
  for (std::size_t i = 0; i < outcomes.size();) {
    std::vector<int> run{static_cast<int>(outcomes[i].at)};
    std::size_t j = i + 1;
    // Neighbours merge into one row only when their status and reason match and their positions
    // are consecutive.
    while (j < outcomes.size() && outcomes[j].status == outcomes[i].status &&
           outcomes[j].reason == outcomes[i].reason && outcomes[j].at == outcomes[j - 1].at + 1)
      run.push_back(static_cast<int>(outcomes[j++].at));
    t.row({blockRanges(run), outcomes[i].status, outcomes[i].reason});
    i = j;
  }
  // The extra rows are appended as they are, without any merging.
  for (const auto& row : extra) t.row(row);
  t.print(out);
}

}  // namespace vexa::cli
