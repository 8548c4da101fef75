// MIFARE Ultralight and NTAG, the whole card: ul dump (its pages into a
// card-image file) and ul restore (a file written back), their options and
// views over the Ultralight procedures.
#include <vexa/card_image/formats.hpp>

#include "card_memory.h"
#include "commands/commands.h"
#include "procedures/ultralight.h"
#include "table.h"

namespace vexa::cli {
namespace {

// Options shared by `ul dump` and `ul restore`: one instance from the tree backs both commands, so
// both `--format` options fill the same `format` string. `output` is read only by dump; `file` and
// `yes` are read only by restore.
struct UlDumpValues {
  std::string output;
  std::string format;
  std::string file;
  bool yes = false;
};

// The page's kind depends on the card's model as well as its number, so the same page can get a
// different name on another model.
std::string pageKindText(const UltralightCard& card, unsigned page) {
  return pageKindName(pageKind(page, card.model), card.model);
}

// ---- ul dump ----

struct UlDump {
  // Read from the card first; the image is then built from it by `dumpCommand`.
  UltralightCard card;
  ci::UltralightImage image;
  // Set from `saveImage`. The JSON and text views dereference `format` whenever `file` is set, so
  // `file` must never be set without `format`.
  std::optional<std::string> file;
  std::optional<ci::Format> format;
};

// Empty only when the card's model is known and every page the image holds was read. For example,
// 16 pages read of a 45-page image gives "pages 16 on were not read...". With an unknown model it
// always warns, even if the read count reaches the image size.
std::string warningOf(const UlDump& d) {
  const unsigned total = d.image.page_count();
  if (d.card.read() >= total && d.card.model) return {};
  std::string w = "pages " + std::to_string(d.card.read()) +
                  " on were not read: the library reads "
                  "from pages 0 to 15 only";
  if (!d.card.model) return w + ", and the card's size is unknown";
  return w + " (left as zeros in formats that cannot say so)";
}

// Lists only pages 0 to read()-1. `card` and `page_count` become JSON null when the model or size
// is unknown, rather than being left out.
json ulDumpJson(const UlDump& d) {
  json pages = json::array();
  for (unsigned p = 0; p < d.card.read(); ++p) {
    pages.push_back({{"page", p},
                     {"data", hex(d.card.page(p))},
                     {"kind", pageKindText(d.card, p)},
                     {"locked", pageLocked(d.card, p)}});
  }
  json out = {{"uid", hex(d.card.uid)},
              {"card", d.card.model ? json(d.card.model->name) : json(nullptr)},
              {"page_count", d.card.total() ? json(*d.card.total()) : json(nullptr)},
              {"pages_read", d.card.read()},
              {"pages", std::move(pages)}};
  if (d.file) {
    out["file"] = *d.file;
    out["format"] = ci::format_name(*d.format);
  }
  // The warnings key is present only when there is something to warn about.
  if (const std::string w = warningOf(d); !w.empty()) out["warnings"] = json::array({w});
  return out;
}

// Text view in this order: the fields, then one table row per page read (hex, printable ASCII,
// kind, and ", locked" where it applies), then the warning.
void renderUlDump(const UlDump& d, std::ostream& out) {
  Fields f{{"UID", spacedHex(d.card.uid)},
           {"card", d.card.name() + (d.card.total() ? " (" + std::to_string(*d.card.total()) +
                                                          " pages: " + d.card.modelFrom + ")"
                                                    : "")},
           {"pages read", std::to_string(d.card.read())}};
  if (d.file)
    f.emplace_back("written to", *d.file + " (" + std::string(ci::format_name(*d.format)) + ")");
  printFields(out, f);
  Table t({{"page", Align::kRight}, {"data"}, {"ASCII"}, {"kind"}});
  for (unsigned p = 0; p < d.card.read(); ++p) {
    t.row({std::to_string(p), spacedHex(d.card.page(p)), printable(d.card.page(p)),
           pageKindText(d.card, p) + (pageLocked(d.card, p) ? ", locked" : "")});
  }
  t.print(out);
  if (const std::string w = warningOf(d); !w.empty()) out << "warning: " << w << '\n';
}

// The format is resolved only when `-o` is given; without it, `format` stays empty and the read
// pages are only shown.
Output dumpCommand(Invocation& inv, const UlDumpValues& v) {
  std::optional<ci::Format> format;
  if (!v.output.empty()) format = outputFormat(v.output, v.format, ci::CardType::kUltralight);
  // The image and file are filled in afterwards because both depend on the card just read.
  UlDump d{readUltralight(inv), {}, std::nullopt, format};
  d.image = imageOf(d.card);
  d.file = saveImage(v.output, d.image, format);
  return output(std::move(d), ulDumpJson, renderUlDump);
}

// ---- ul restore ----

struct UlRestore {
  UltralightCard card;
  std::string file;
  ci::Format format;
  bool yes;
  RestoreReport report;
};

json ulRestoreJson(const UlRestore& r) {
  json out = {{"uid", hex(r.card.uid)},
              {"card", r.card.name()},
              {"file", r.file},
              {"format", ci::format_name(r.format)},
              {"yes", r.yes}};
  out.update(outcomesJson(r.report.units, "page"));
  return out;
}

void renderUlRestore(const UlRestore& r, std::ostream& out) {
  printFields(out, {{"UID", spacedHex(r.card.uid)},
                    {"card", r.card.name()},
                    {"from", r.file + " (" + std::string(ci::format_name(r.format)) + ")"}});
  printOutcomes(out, "pages", r.report.units);
}

// The file is read and checked before the card is touched. `std::get` throws if the file's image
// is not an Ultralight one.
Output restoreCommand(Invocation& inv, const UlDumpValues& v) {
  const ci::ReadResult file = readImageOf(v.file, v.format, ci::CardType::kUltralight);
  const auto& img = std::get<ci::UltralightImage>(file.image);
  UltralightCard card = readUltralight(inv);
  // The size check runs only when the card's page count is known; with an unknown model, any file
  // size goes on to the write.
  if (card.total() && img.page_count() > *card.total()) {
    throw UsageError(v.file + " holds " + std::to_string(img.page_count()) +
                     " pages, more than this card's " + std::to_string(*card.total()) + " (" +
                     card.name() + ")");
  }
  RestoreReport report = restoreUltralightImage(inv, card, img, v.yes);
  // Taken before the report is moved into `UlRestore`.
  const std::size_t failed = report.failures();
  Output out = output(UlRestore{std::move(card), v.file, file.format, v.yes, std::move(report)},
                      ulRestoreJson, renderUlRestore);
  // For example, 1 failure gives "1 page could not be written" and 3 give "3 pages could not be
  // written"; the output is still returned with every page's outcome.
  if (failed)
    out.failure =
        std::to_string(failed) + (failed == 1 ? " page" : " pages") + " could not be written";
  return out;
}

}  // namespace

// Both callbacks capture `v` by reference, so they read the tree's instance as filled by parsing,
// not a copy taken here.
void addUltralightDumpCommands(CommandTree& tree, CLI::App* g) {
  auto& v = tree.values<UlDumpValues>();
  auto* dump = tree.command(g, "dump", "read every page the library reaches",
                            [&v](Invocation& inv) { return dumpCommand(inv, v); });
  dump->add_option("-o,--output", v.output, "write the card to FILE")->type_name("FILE");
  addFormatOption(dump, v.format);

  auto* restore = tree.command(g, "restore", "write a card-image file back to the card",
                               [&v](Invocation& inv) { return restoreCommand(inv, v); });
  restore->add_option("FILE", v.file, "the card-image file")->required();
  addFormatOption(restore, v.format);
  addConfirmation(restore, v.yes, "write the UID, lock and OTP pages too, whose bits stay set");
}

}  // namespace vexa::cli
