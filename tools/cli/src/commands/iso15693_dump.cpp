// ISO/IEC 15693, the whole tag: its blocks into a card-image file
// (iso15693 dump) and a file written back (iso15693 restore). Both go to the
// tag --uid names, or to the only tag in the field, always addressed.
#include <algorithm>
#include <array>
#include <vexa/card_image/formats.hpp>

#include "card_memory.h"
#include "cards.h"
#include "commands/commands.h"
#include "table.h"
#include "vexa.h"

namespace vexa::cli {
namespace {

constexpr std::uint8_t kFlagsAddressed = VEXA_ISO15693_FLAGS_ADDRESSED;
constexpr std::uint8_t kLockedBit = 0x01;
constexpr std::uint8_t kResponseErrorFlag = 0x01;
constexpr std::size_t kErrorCodeAt = 1;
constexpr std::uint8_t kWriteSingleBlock = 0x21;
constexpr int kLibraryBlockSize = 4;  // ISO15693_Write sends 4 bytes a block
// GetMulSecurity's reply echoes the count before the status bytes.
constexpr int kMostStatusPerCall = kMostIso15693ReplyData - 1;

struct Iso15693DumpValues {
  std::string output;
  std::string format;
  std::string file;
  bool ids = false;
};

using WireUid = std::array<std::uint8_t, kIso15693UidSize>;

WireUid wireOf(const Bytes& uid) {
  WireUid w{};
  const Bytes wire = uidToWire(uid);
  std::copy(wire.begin(), wire.end(), w.begin());
  return w;
}

// The tag --uid names, or the only one in the field.
Bytes chooseTag(Invocation& inv, CLI::Option* uidOption) {
  if (uidOption->count() > 0) return parseHex(uidOption->as<std::string>(), "UID");
  const auto tags = inventory(inv);
  if (tags.empty()) throw CommandFailed("no tag answered");
  if (tags.size() > 1) {
    std::string uids;
    for (const InventoriedTag& t : tags) uids += (uids.empty() ? "" : ", ") + hex(t.uid);
    throw UsageError(std::to_string(tags.size()) + " tags answer (" + uids +
                     "): name one with --uid");
  }
  return tags.front().uid;
}

struct Tag {
  Bytes uid;
  SystemInfo info;
  int blocks, blockSize;
};

Tag tagOf(Invocation& inv, CLI::Option* uidOption) {
  Bytes uid = chooseTag(inv, uidOption);
  SystemInfo info = systemInfo(inv, uid);
  if (!info.blocks || !info.blockSize)
    throw CommandFailed("the tag's system information does not give its memory size");
  return {std::move(uid), info, *info.blocks, *info.blockSize};
}

// Each block's lock bit, or nothing when the tag does not tell.
std::optional<std::vector<bool>> lockStatus(Invocation& inv, const Tag& tag, int count) {
  WireUid wire = wireOf(tag.uid);
  std::vector<bool> locked;
  for (int first = 0; first < count; first += kMostStatusPerCall) {
    const int n = std::min(kMostStatusPerCall, count - first);
    std::array<std::uint8_t, kMostIso15693ReplyData> status{};
    if (inv.call<Fn::ISO15693_GetMulSecurity>(kFlagsAddressed, static_cast<std::uint8_t>(first),
                                              static_cast<std::uint8_t>(n), wire.data(),
                                              status.data()) != 0) {
      if (inv.lastSaysNoCard()) inv.throwLast();
      return std::nullopt;
    }
    for (int i = 0; i < n; ++i) locked.push_back((status[1 + i] & kLockedBit) != 0);
  }
  return locked;
}

// ---- iso15693 dump ----

struct TagDump {
  Tag tag;
  ci::Iso15693Image image;
  std::optional<std::string> file;
  std::optional<ci::Format> format;
  std::vector<std::string> warnings;  // what the file could not keep
};

ByteView blockOf(const ci::Iso15693Image& img, int block) {
  return ByteView(img.data).subspan(static_cast<std::size_t>(block) * img.block_size,
                                    img.block_size);
}

json tagDumpJson(const TagDump& d) {
  json blocks = json::array();
  for (int b = 0; b < d.tag.blocks; ++b) {
    json one = {{"block", b}, {"data", hex(blockOf(d.image, b))}};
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
  if (d.file) {
    out["file"] = *d.file;
    out["format"] = ci::format_name(*d.format);
  }
  if (!d.warnings.empty()) out["warnings"] = d.warnings;
  return out;
}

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
  if (!v.output.empty()) format = outputFormat(v.output, v.format, ci::CardType::kIso15693);
  TagDump d{tagOf(inv, uidOption), {}, std::nullopt, format, {}};
  ci::Iso15693Image& img = d.image;
  img.uid = d.tag.uid;
  img.block_size = static_cast<unsigned>(d.tag.blockSize);
  img.dsfid = d.tag.info.dsfid;
  img.afi = d.tag.info.afi;
  img.ic_reference = d.tag.info.icReference;
  // As many blocks a read as fit one reply.
  const int perRead = kMostIso15693ReplyData / d.tag.blockSize;
  for (int first = 0; first < d.tag.blocks; first += perRead) {
    inv.progress("reading block " + std::to_string(first) + " of " + std::to_string(d.tag.blocks));
    const Bytes data = readIso15693Blocks(inv, d.tag.uid, first,
                                          std::min(perRead, d.tag.blocks - first), d.tag.blockSize);
    img.data.insert(img.data.end(), data.begin(), data.end());
  }
  inv.endProgress();
  img.block_locked = lockStatus(inv, d.tag, d.tag.blocks);
  // The tag tells neither lock of its AFI and DSFID: a format that must
  // state them says so.
  d.warnings = imageLosses(v.output, img, format);
  d.file = saveImage(v.output, img, format);
  return output(std::move(d), tagDumpJson, renderTagDump);
}

// ---- iso15693 restore ----

struct TagRestore {
  Bytes uid;
  std::string file;
  ci::Format format;
  std::vector<Outcome> blocks;
  std::optional<Outcome> dsfid, afi;  // `at` holds the value
};

int failures(const TagRestore& r) {
  int n = static_cast<int>(withStatus(r.blocks, "failed").size());
  for (const auto& id : {r.dsfid, r.afi}) n += id && id->status == "failed";
  return n;
}

json idJson(const std::optional<Outcome>& o) {
  if (!o) return nullptr;
  json out = {{"value", o->at}, {"status", o->status}};
  if (!o->reason.empty()) out["reason"] = o->reason;
  return out;
}

json tagRestoreJson(const TagRestore& r) {
  json out = {{"uid", hex(r.uid)}, {"file", r.file}, {"format", ci::format_name(r.format)}};
  out.update(outcomesJson(r.blocks, "block"));
  out["dsfid"] = idJson(r.dsfid);
  out["afi"] = idJson(r.afi);
  return out;
}

void renderTagRestore(const TagRestore& r, std::ostream& out) {
  printFields(out, {{"UID", spacedHex(r.uid)},
                    {"from", r.file + " (" + std::string(ci::format_name(r.format)) + ")"}});
  std::vector<std::vector<std::string>> ids;
  for (const auto& [name, o] : {std::pair{"DSFID", r.dsfid}, std::pair{"AFI", r.afi}}) {
    if (o)
      ids.push_back({std::string(name) + " " + hexByte(static_cast<std::uint8_t>(o->at)), o->status,
                     o->reason});
  }
  printOutcomes(out, "blocks", r.blocks, ids);
}

std::string tagRefusal(std::uint8_t code) {
  return "the tag refused it (error " + hexByte(code) + ")";
}

// One block: ISO15693_Write for blocks of 4 bytes, which it sends; a Write
// Single Block request of the tag's own size otherwise.
Outcome writeBlock(Invocation& inv, const Tag& tag, int block, ByteView data) {
  WireUid wire = wireOf(tag.uid);
  const auto at = static_cast<unsigned>(block);
  if (tag.blockSize == kLibraryBlockSize) {
    Bytes sent(data.begin(), data.end());
    // On status 1 the reader's detail byte replaces data[0]; the detail is
    // only the reader's when it changed it.
    const int r = inv.library().ISO15693_Write(kFlagsAddressed, static_cast<std::uint8_t>(block), 1,
                                               wire.data(), sent.data());
    inv.record(
        Fn::ISO15693_Write, r,
        r == kReaderStatusFailed && sent[0] != data[0] ? std::optional(sent[0]) : std::nullopt);
    if (r == 0) return {at, "written", ""};
    if (r != kReaderStatusFailed || !inv.lastDetail() || inv.lastSaysNoCard()) inv.throwLast();
    return {at, "failed", tagRefusal(*inv.lastDetail())};
  }
  Bytes request = {kFlagsAddressed, kWriteSingleBlock};
  request.insert(request.end(), wire.begin(), wire.end());
  request.push_back(static_cast<std::uint8_t>(block));
  request.insert(request.end(), data.begin(), data.end());
  ReplyBuffer response;
  inv.require<Fn::ISO15693_TransCOSCmd>(request.data(), static_cast<int>(request.size()),
                                        response.data());
  if ((response.data()[0] & kResponseErrorFlag) == 0) return {at, "written", ""};
  return {at, "failed", tagRefusal(response.data()[kErrorCodeAt])};
}

// The DSFID or the AFI, when the file has one.
std::optional<Outcome> restoreId(Invocation& inv, const Tag& tag, bool afi,
                                 std::optional<std::uint8_t> want, std::optional<std::uint8_t> now,
                                 bool ids) {
  if (!want) return std::nullopt;
  Outcome o{*want, "unchanged", ""};
  if (now == want) return o;
  if (!ids) return Outcome{*want, "skipped", "add --ids to write it"};
  WireUid wire = wireOf(tag.uid);
  std::uint8_t reply = 0;
  const int r =
      afi ? inv.call<Fn::ISO15693_WriteAFI>(kFlagsAddressed, *want, wire.data(), &reply)
          : inv.call<Fn::ISO15693_WriteDSFID>(kFlagsAddressed, *want, wire.data(), &reply);
  if (r == 0) return Outcome{*want, "written", ""};
  if (r != kReaderStatusFailed || !inv.lastDetail() || inv.lastSaysNoCard()) inv.throwLast();
  return Outcome{*want, "failed", tagRefusal(*inv.lastDetail())};
}

Output restoreCommand(Invocation& inv, const Iso15693DumpValues& v, CLI::Option* uidOption) {
  ci::ReadResult file = readImageOf(v.file, v.format, ci::CardType::kIso15693);
  const Tag tag = tagOf(inv, uidOption);
  // A raw image does not say its block size: it is the tag's.
  if (file.format == ci::Format::kBinary)
    file = readImageOf(v.file, v.format, ci::CardType::kIso15693, tag.blockSize);
  const auto& img = std::get<ci::Iso15693Image>(file.image);
  const int blocks = static_cast<int>(img.block_count());
  if (static_cast<int>(img.block_size) != tag.blockSize || blocks > tag.blocks) {
    throw UsageError(v.file + " holds " + std::to_string(blocks) + " blocks of " +
                     std::to_string(img.block_size) + " bytes; the tag has " +
                     std::to_string(tag.blocks) + " blocks of " + std::to_string(tag.blockSize));
  }
  const auto locked = lockStatus(inv, tag, blocks);
  TagRestore result{tag.uid, v.file, file.format, {}, std::nullopt, std::nullopt};
  for (int b = 0; b < blocks; ++b) {
    inv.progress("writing block " + std::to_string(b) + " of " + std::to_string(blocks));
    if (locked && (*locked)[b]) {
      result.blocks.push_back({static_cast<unsigned>(b), "skipped", "locked on the tag"});
    } else {
      result.blocks.push_back(writeBlock(inv, tag, b, blockOf(img, b)));
    }
  }
  inv.endProgress();
  result.dsfid = restoreId(inv, tag, false, img.dsfid, tag.info.dsfid, v.ids);
  result.afi = restoreId(inv, tag, true, img.afi, tag.info.afi, v.ids);
  const int failed = failures(result);
  Output out = output(std::move(result), tagRestoreJson, renderTagRestore);
  if (failed)
    out.failure = std::to_string(failed) + (failed == 1 ? " write" : " writes") + " failed";
  return out;
}

}  // namespace

void addIso15693DumpCommands(CommandTree& tree) {
  CLI::App* g = tree.root().get_subcommand("iso15693");
  CLI::Option* uid = g->get_option("--uid");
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
