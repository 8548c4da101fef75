// ISO/IEC 15693, the whole tag: iso15693 dump (its blocks into a
// card-image file) and iso15693 restore (a file written back), their options
// and views over the ISO/IEC 15693 procedures. Both go to the tag --uid
// names, or to the only tag in the field, always addressed.
#include <vexa/card_image/formats.hpp>

#include "card_memory.h"
#include "commands/commands.h"
#include "procedures/iso15693.h"
#include "table.h"

namespace vexa::cli {
namespace {

// Option values that dump and restore share, from one tree.values instance; both commands bind
// their format option to the same format field.
struct Iso15693DumpValues {
  std::string output;
  std::string format;
  std::string file;
  bool ids = false;
};

// Without --uid this yields nothing, so findIso15693Tag gets no UID to match; otherwise the text
// is parsed as hex, labelled "UID" in any parse error.
std::optional<Bytes> uidOf(CLI::Option* uidOption) {
  if (uidOption->count() == 0) return std::nullopt;
  return parseHex(uidOption->as<std::string>(), "UID");
}

// ---- iso15693 dump ----

struct TagDump {
  // The tag's identity, block size, block count and system information, as read before the image.
  Iso15693Tag tag;
  ci::Iso15693Image image;
  // tagDumpJson and renderTagDump dereference format whenever file has a value, so file must only
  // be set when format is.
  std::optional<std::string> file;
  std::optional<ci::Format> format;
  // Filled by imageLosses before the image is saved; empty when nothing is lost.
  std::vector<std::string> warnings;  // what the file could not keep
};

// The block-th slice of block_size bytes: with 4-byte blocks, block 3 is bytes 12 to 15. The
// callers loop over tag.blocks, so data must hold at least that many blocks.
ByteView blockOf(const ci::Iso15693Image& img, int block) {
  return ByteView(img.data).subspan(static_cast<std::size_t>(block) * img.block_size,
                                    img.block_size);
}

// One entry per block up to the tag's count. DSFID, AFI and IC reference become null when the
// tag's system information did not give them.
json tagDumpJson(const TagDump& d) {
  json blocks = json::array();
  for (int b = 0; b < d.tag.blocks; ++b) {
    json one = {{"block", b}, {"data", hex(blockOf(d.image, b))}};
    // "locked" appears only when the image carries lock states, indexed by block number.
    if (d.image.block_locked) one["locked"] = static_cast<bool>((*d.image.block_locked)[b]);
    blocks.push_back(std::move(one));
  }
  auto optionalJson = [](const std::optional<std::uint8_t>& b) {
    return b ? json(*b) : json(nullptr);
  };
  json out = {{"uid", hex(d.tag.uid)},
              {"dsfid", optionalJson(d.tag.info.dsfid)},
              {"afi", optionalJson(d.tag.info.afi)},
              {"ic_reference", optionalJson(d.tag.info.icReference)},
              {"block_size", d.tag.blockSize},
              {"block_count", d.tag.blocks},
              {"blocks", std::move(blocks)}};
  // file and format are written only when the image was saved.
  if (d.file) {
    out["file"] = *d.file;
    out["format"] = ci::format_name(*d.format);
  }
  if (!d.warnings.empty()) out["warnings"] = d.warnings;
  return out;
}

// Prints the tag's fields, then one table row per block, then any warnings.
void renderTagDump(const TagDump& d, std::ostream& out) {
  Fields f{{"UID", spacedHex(d.tag.uid)}};
  if (d.tag.info.dsfid) f.emplace_back("DSFID", hexByte(*d.tag.info.dsfid));
  if (d.tag.info.afi) f.emplace_back("AFI", hexByte(*d.tag.info.afi));
  f.emplace_back("memory", std::to_string(d.tag.blocks) + " blocks of " +
                               std::to_string(d.tag.blockSize) + " bytes");
  if (d.file)
    f.emplace_back("written to", *d.file + " (" + std::string(ci::format_name(*d.format)) + ")");
  printFields(out, f);
  std::vector<Table::Column> columns = {{"block", Align::kRight}, {"data"}, {"ASCII"}};
  // Added under the same condition as the row's lock cell below, so each row has as many cells as
  // the table has columns.
  if (d.image.block_locked) columns.push_back({"locked"});
  Table t(columns);
  for (int b = 0; b < d.tag.blocks; ++b) {
    std::vector<std::string> row = {std::to_string(b), spacedHex(blockOf(d.image, b)),
                                    printable(blockOf(d.image, b))};
    if (d.image.block_locked) row.push_back((*d.image.block_locked)[b] ? "yes" : "no");
    t.row(row);
  }
  t.print(out);
  for (const std::string& w : d.warnings) out << "warning: " << w << '\n';
}

Output dumpCommand(Invocation& inv, const Iso15693DumpValues& v, CLI::Option* uidOption) {
  std::optional<ci::Format> format;
  // Without --output the format stays empty; it is resolved before the tag is searched for.
  if (!v.output.empty()) format = outputFormat(v.output, v.format, ci::CardType::kIso15693);
  const Iso15693Tag tag = findIso15693Tag(inv, uidOf(uidOption));
  // The file starts empty; the warnings and the saved file's name are filled in next, in that
  // order.
  TagDump d{tag, readIso15693Image(inv, tag), std::nullopt, format, {}};
  // The tag tells neither lock of its AFI and DSFID: a format that must
  // state them says so.
  d.warnings = imageLosses(v.output, d.image, format);
  d.file = saveImage(v.output, d.image, format);
  return output(std::move(d), tagDumpJson, renderTagDump);
}

// ---- iso15693 restore ----

struct TagRestore {
  Bytes uid;
  std::string file;
  ci::Format format;
  RestoreReport report;
};

// Null when the report has no outcome for this identifier; otherwise its value and status, plus
// the reason only when one is given.
json idJson(const std::optional<Outcome>& o) {
  if (!o) return nullptr;
  json out = {{"value", o->at}, {"status", o->status}};
  if (!o->reason.empty()) out["reason"] = o->reason;
  return out;
}

json tagRestoreJson(const TagRestore& r) {
  // Block outcomes are merged in under the "block" label, and dsfid and afi are always present,
  // null when there is no outcome for them.
  json out = {{"uid", hex(r.uid)}, {"file", r.file}, {"format", ci::format_name(r.format)}};
  out.update(outcomesJson(r.report.units, "block"));
  out["dsfid"] = idJson(r.report.dsfid);
  out["afi"] = idJson(r.report.afi);
  return out;
}

void renderTagRestore(const TagRestore& r, std::ostream& out) {
  printFields(out, {{"UID", spacedHex(r.uid)},
                    {"from", r.file + " (" + std::string(ci::format_name(r.format)) + ")"}});
  std::vector<std::vector<std::string>> ids;
  for (const auto& [name, o] :
       {std::pair{"DSFID", r.report.dsfid}, std::pair{"AFI", r.report.afi}}) {
    // A DSFID or AFI line appears only for an outcome the report holds, with its value shown as
    // one hex byte.
    if (o)
      ids.push_back({std::string(name) + " " + hexByte(static_cast<std::uint8_t>(o->at)), o->status,
                     o->reason});
  }
  printOutcomes(out, "blocks", r.report.units, ids);
}

// Reads the file first; a format that does not record a block size is read again with the tag's
// size. A file with fewer blocks than the tag is accepted, but a different block size or more
// blocks is a UsageError: 64 blocks of 4 bytes onto a tag of 28 blocks of 4 is refused.
Output restoreCommand(Invocation& inv, const Iso15693DumpValues& v, CLI::Option* uidOption) {
  ci::ReadResult file = readImageOf(v.file, v.format, ci::CardType::kIso15693);
  const Iso15693Tag tag = findIso15693Tag(inv, uidOf(uidOption));
  // A file that does not say its block size (a raw image) has the tag's.
  if (!ci::format_info(file.format).tells_block_size)
    file = readImageOf(v.file, v.format, ci::CardType::kIso15693,
                       static_cast<unsigned>(tag.blockSize));
  // std::get requires the image to hold the ISO/IEC 15693 alternative and throws
  // std::bad_variant_access otherwise.
  const auto& img = std::get<ci::Iso15693Image>(file.image);
  const int blocks = static_cast<int>(img.block_count());
  if (static_cast<int>(img.block_size) != tag.blockSize || blocks > tag.blocks) {
    throw UsageError(v.file + " holds " + std::to_string(blocks) + " blocks of " +
                     std::to_string(img.block_size) + " bytes; the tag has " +
                     std::to_string(tag.blocks) + " blocks of " + std::to_string(tag.blockSize));
  }
  // v.ids is passed on to decide whether the DSFID and the AFI are written too.
  TagRestore result{tag.uid, v.file, file.format, restoreIso15693Image(inv, tag, img, v.ids)};
  // Counted before result is moved into the output.
  const std::size_t failed = result.report.failures();
  Output out = output(std::move(result), tagRestoreJson, renderTagRestore);
  // One failure reads "1 write failed", three read "3 writes failed"; the full report still goes
  // out with the failure.
  if (failed)
    out.failure = std::to_string(failed) + (failed == 1 ? " write" : " writes") + " failed";
  return out;
}

}  // namespace

// Both commands are registered under group g and share the values struct and the group's --uid
// option; the handlers capture v by reference, so they read the values parsed for this run.
void addIso15693DumpCommands(CommandTree& tree, CLI::App* g, CLI::Option* uid) {
  auto& v = tree.values<Iso15693DumpValues>();
  auto* dump = tree.command(g, "dump", "read every block of the tag",
                            [&v, uid](Invocation& inv) { return dumpCommand(inv, v, uid); });
  dump->add_option("-o,--output", v.output, "write the tag to FILE")->type_name("FILE");
  addFormatOption(dump, v.format);

  auto* restore = tree.command(g, "restore", "write a card-image file back to the tag",
                               [&v, uid](Invocation& inv) { return restoreCommand(inv, v, uid); });
  restore->add_option("FILE", v.file, "the card-image file")->required();
  addFormatOption(restore, v.format);
  restore->add_flag("--ids", v.ids, "write the DSFID and the AFI too");
}

}  // namespace vexa::cli
