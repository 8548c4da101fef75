// ISO/IEC 15693 tags: the iso15693 group, its options and the views of
// its commands over the ISO/IEC 15693 procedures. A command is addressed to
// one tag when the user names its UID, and otherwise goes to whichever tag
// answers.
#include "procedures/iso15693.h"

#include <array>

#include "commands/commands.h"
#include "procedures/iso15693_codes.h"
#include "table.h"

namespace vexa::cli {
namespace {

// The library's own highest commandLength for TransCOSCmd. The raw command refuses longer requests
// before sending anything.
constexpr std::size_t kMostRawRequest =
    static_cast<std::size_t>(facts(Fn::ISO15693_TransCOSCmd).refusal("commandLength")->highest);
constexpr std::size_t kLeastRawRequest = 2;  // flags and command code
// The library's bounds on a write's blocks (its request's length byte, 4 per
// block plus 12 addressed or 4, must fit one byte).
constexpr int kMostWriteBlocksAddressed =
    static_cast<int>(facts(Fn::ISO15693_Write).refusal("blockCount", kFlagsAddressed)->highest);
// Used when no UID is given. write picks between this bound and the addressed one depending on
// whether --uid was set.
constexpr int kMostWriteBlocks =
    static_cast<int>(facts(Fn::ISO15693_Write).refusal("blockCount", kFlagsNonAddressed)->highest);

// One instance is shared by every command of the group and bound to their options. blockSizeGiven
// is set only by the --block-size option's callback, so read can tell a given size from the
// captured default.
struct Iso15693Values {
  std::string uid;
  int block = 0;
  int count = 1;
  int blockSize = kLibraryBlockSize;
  bool blockSizeGiven = false;
  bool lockStatus = false;
  std::string data;
  bool yes = false;
  int value = 0;
};

// No UID means the command goes to whichever tag answers. A given UID is parsed and validated as
// hex.
std::optional<Bytes> targetOf(const Iso15693Values& v) {
  if (v.uid.empty()) return std::nullopt;
  return parseHex(v.uid, "UID");
}

Bytes requiredUid(const Iso15693Values& v) {
  if (v.uid.empty()) throw UsageError("this command needs the tag's UID: --uid");
  return parseHex(v.uid, "UID");
}

// Unaddressed commands get JSON null, not an empty string.
json uidJson(const std::optional<Bytes>& uid) { return uid ? json(hex(*uid)) : json(nullptr); }

void printTag(const std::optional<Bytes>& uid, std::ostream& out) {
  if (uid) printFields(out, {{"tag", spacedHex(*uid)}});
}

// The last block is first + count - 1. For example, first 250 with count 10 puts the last block at
// 259, which is checked against kMostBlockNumber.
void checkBlockRange(int first, int count) {
  if (first + count - 1 > kMostBlockNumber) {
    throw UsageError("blocks " + std::to_string(first) + " to " +
                     std::to_string(first + count - 1) + " run past block 255");
  }
}

// The commands whose reply's first data byte lands in replyByte.
template <Fn F>
Output firstByteCommand(Invocation& inv, const std::optional<Bytes>& uid, const std::string& text) {
  // addressing turns the optional UID into request flags and UID bytes. The reply's first data
  // byte lands in reply and is reported unchanged.
  const Addressing a = addressing(uid);
  std::uint8_t reply = 0;
  inv.require<F>(a.flags, a.uid.data(), &reply);
  return message(text, {{"uid", uidJson(uid)}, {"reply", reply}});
}

// ---- read ----

struct BlockRead {
  int block;
  Bytes data;
  // Set only when lock status was asked for, and then set on every block.
  std::optional<bool> locked;
};

struct BlocksRead {
  std::optional<Bytes> uid;
  int blockSize;
  std::string blockSizeFrom;  // "system information" or "--block-size" or "default"
  std::vector<BlockRead> blocks;
};

json blocksReadJson(const BlocksRead& b) {
  json list = json::array();
  for (const BlockRead& r : b.blocks) {
    json one = {{"block", r.block}};
    if (r.locked) one["locked"] = *r.locked;
    one["data"] = hex(r.data);
    list.push_back(std::move(one));
  }
  return {{"uid", uidJson(b.uid)}, {"block_size", b.blockSize}, {"blocks", std::move(list)}};
}

void renderBlocksRead(const BlocksRead& b, std::ostream& out) {
  printTag(b.uid, out);
  // Whether to add a locked column is decided from the first block alone, which is sound because
  // read sets locked on all blocks or on none.
  const bool locks = !b.blocks.empty() && b.blocks.front().locked.has_value();
  std::vector<Table::Column> columns = {{"block", Align::kRight}, {"data"}, {"ASCII"}};
  if (locks) columns.push_back({"locked"});
  Table t(columns);
  for (const BlockRead& r : b.blocks) {
    std::vector<std::string> row = {std::to_string(r.block), spacedHex(r.data), printable(r.data)};
    if (locks) row.push_back(*r.locked ? "yes" : "no");
    t.row(row);
  }
  t.print(out);
}

void checkReadCount(int count, int blockSize, bool withLockStatus) {
  // The lock status adds one byte per block, and the division rounds down. With 4-byte blocks and
  // lock status, each block takes 5 bytes, so the limit is a fifth of the reply data.
  const int most = kMostIso15693ReplyData / (blockSize + (withLockStatus ? 1 : 0));
  if (count > most) {
    throw UsageError("block count " + std::to_string(count) + " is out of range (1 to " +
                     std::to_string(most) + " blocks of " + std::to_string(blockSize) +
                     " bytes fit one reply)");
  }
}

Output read(Invocation& inv, const Iso15693Values& v) {
  const auto uid = targetOf(v);
  if (v.lockStatus && uid) {
    throw UsageError(
        "--lock-status cannot be combined with --uid: the library sends the UID only "
        "with the flags 0x22, and the lock status needs the option flag");
  }
  checkBlockRange(v.block, v.count);
  // A given block size is checked before any exchange, so an impossible count is refused without
  // touching the tag. It is checked again below with the size actually used.
  if (v.blockSizeGiven) checkReadCount(v.count, v.blockSize, v.lockStatus);
  // The tag's own block size and count, when it tells them.
  const auto info = askSystemInfo(inv, uid);
  BlocksRead result{uid, kLibraryBlockSize, "default", {}};
  // Precedence: the tag's own size, then --block-size, then the library default. A given size that
  // contradicts the tag is an error, not overridden.
  if (info && info->blockSize) {
    if (v.blockSizeGiven && v.blockSize != *info->blockSize) {
      throw UsageError("the tag's blocks are " + std::to_string(*info->blockSize) +
                       " bytes (its system information says so), not " +
                       std::to_string(v.blockSize));
    }
    result.blockSize = *info->blockSize;
    result.blockSizeFrom = "system information";
  } else if (v.blockSizeGiven) {
    result.blockSize = v.blockSize;
    result.blockSizeFrom = "--block-size";
  }
  // For example, a tag with 28 blocks and block 26 with count 3: 26 + 3 = 29 > 28, so it is
  // refused as blocks 26 to 28.
  if (info && info->blocks && v.block + v.count > *info->blocks) {
    throw UsageError("the tag has " + std::to_string(*info->blocks) + " blocks (0 to " +
                     std::to_string(*info->blocks - 1) + "): blocks " + std::to_string(v.block) +
                     " to " + std::to_string(v.block + v.count - 1) + " are not all on it");
  }
  checkReadCount(v.count, result.blockSize, v.lockStatus);
  const int perBlock = result.blockSize + (v.lockStatus ? 1 : 0);
  Addressing a = addressing(uid);
  // The option flag asks the tag to put a lock-status byte before each block, which is why
  // perBlock grows by one.
  if (v.lockStatus) a.flags |= kFlagOption;
  const Bytes data = readIso15693Blocks(inv, a, v.block, v.count, perBlock, result.blockSizeFrom);
  // The loop takes count * perBlock bytes from data. Each block starts i * perBlock into it, with
  // the status byte first when present.
  for (int i = 0; i < v.count; ++i) {
    auto at = data.begin() + i * perBlock;
    BlockRead r{v.block + i, {}, std::nullopt};
    if (v.lockStatus) r.locked = (*at++ & kLockedBit) != 0;
    r.data.assign(at, at + result.blockSize);
    result.blocks.push_back(std::move(r));
  }
  return output(std::move(result), blocksReadJson, renderBlocksRead);
}

Output write(Invocation& inv, const Iso15693Values& v) {
  const auto uid = targetOf(v);
  const Bytes data = parseHex(v.data, "data");
  // Empty data is refused too, so every write covers at least one whole block.
  if (data.empty() || data.size() % kLibraryBlockSize != 0) {
    throw UsageError("data must be whole 4-byte blocks (8 hex digits each), got " +
                     std::to_string(data.size()) + " bytes");
  }
  const int count = static_cast<int>(data.size() / kLibraryBlockSize);
  // The addressed bound is the one that applies when a UID is given, since the UID adds to the
  // request's length byte.
  const int most = uid ? kMostWriteBlocksAddressed : kMostWriteBlocks;
  if (count > most) {
    throw UsageError("at most " + std::to_string(most) + " blocks per write" +
                     (uid ? " to a UID" : "") + ", got " + std::to_string(count));
  }
  checkBlockRange(v.block, count);
  // The helper reports failure as non-zero, and the library's last error is then thrown.
  if (writeIso15693Blocks(inv, addressing(uid), v.block, data) != 0) inv.throwLast();
  return message("wrote " + std::to_string(count) + (count == 1 ? " block" : " blocks") +
                     " from block " + std::to_string(v.block),
                 {{"uid", uidJson(uid)}, {"block", v.block}, {"count", count}});
}

// ---- security status ----

struct Security {
  std::optional<Bytes> uid;
  int first;
  Bytes status;
};

json securityJson(const Security& s) {
  json list = json::array();
  // One entry per status byte returned, with block numbers counting up from first.
  for (std::size_t i = 0; i < s.status.size(); ++i) {
    list.push_back({{"block", s.first + static_cast<int>(i)},
                    {"status", s.status[i]},
                    {"locked", (s.status[i] & kLockedBit) != 0}});
  }
  return {{"uid", uidJson(s.uid)}, {"blocks", std::move(list)}};
}

void renderSecurity(const Security& s, std::ostream& out) {
  printTag(s.uid, out);
  Table t({{"block", Align::kRight}, {"status"}, {"locked"}});
  for (std::size_t i = 0; i < s.status.size(); ++i) {
    t.row({std::to_string(s.first + static_cast<int>(i)), hexByte(s.status[i]),
           (s.status[i] & kLockedBit) != 0 ? "yes" : "no"});
  }
  t.print(out);
}

// ---- system information ----

void renderSystemInfo(const SystemInfo& info, std::ostream& out) {
  // Optional fields appear only when the tag reported them. The memory line reads blockSize
  // whenever blocks is present.
  Fields f{{"UID", spacedHex(info.uid)}, {"information flags", hexByte(info.infoFlags)}};
  if (info.dsfid) f.emplace_back("DSFID", hexByte(*info.dsfid));
  if (info.afi) f.emplace_back("AFI", hexByte(*info.afi));
  if (info.blocks) {
    f.emplace_back("memory", std::to_string(*info.blocks) + " blocks of " +
                                 std::to_string(*info.blockSize) + " bytes");
  }
  if (info.icReference) f.emplace_back("IC reference", hexByte(*info.icReference));
  printFields(out, f);
}

// ---- raw requests ----

struct Raw {
  Bytes request;
  Bytes response;
};

// A tag error needs both the error flag in the first response byte and a response long enough to
// reach the error code.
std::optional<std::uint8_t> tagError(const Raw& r) {
  if (r.response.size() > kErrorCodeAt && (r.response[0] & kResponseErrorFlag) != 0)
    return r.response[kErrorCodeAt];
  return std::nullopt;
}

json rawJson(const Raw& r) {
  json out = {{"request", hex(r.request)}, {"response", hex(r.response)}};
  if (const auto code = tagError(r))
    out["tag_error"] = {{"code", *code}, {"meaning", tagErrorMeaning(*code)}};
  return out;
}

void renderRaw(const Raw& r, std::ostream& out) {
  Fields f{{"request", spacedHex(r.request)}, {"response", spacedHex(r.response)}};
  if (const auto code = tagError(r))
    f.emplace_back("tag error", hexByte(*code) + " (" + tagErrorMeaning(*code) + ")");
  printFields(out, f);
}

}  // namespace

// Shared with scan. Optional fields are left out of the JSON when absent, not written as null.
json systemInfoJson(const SystemInfo& info) {
  json out = {{"uid", hex(info.uid)}, {"info_flags", info.infoFlags}};
  if (info.dsfid) out["dsfid"] = *info.dsfid;
  if (info.afi) out["afi"] = *info.afi;
  if (info.blocks) out["blocks"] = *info.blocks;
  if (info.blockSize) out["block_size"] = *info.blockSize;
  if (info.icReference) out["ic_reference"] = *info.icReference;
  return out;
}

void addIso15693Commands(CommandTree& tree) {
  // Every lambda below captures this one struct by reference. Its values are those of the current
  // command line when the action runs.
  auto& v = tree.values<Iso15693Values>();
  CLI::App* g = tree.group(&tree.root(), "iso15693", "ISO/IEC 15693 tags");
  g->alias("15693");
  // Kept so that the dump and restore commands can share the group's --uid.
  CLI::Option* uidOption =
      addHex(g, "--uid", v.uid, "address the tag with this UID, as inventory shows it",
             kIso15693UidSize, "UID");

  tree.command(g, "inventory", "the tags in the field", [](Invocation& inv) {
    return output<std::vector<InventoriedTag>>(
        inventory(inv),
        [](const std::vector<InventoriedTag>& tags) -> json {
          json list = json::array();
          for (const InventoriedTag& t : tags)
            list.push_back({{"uid", hex(t.uid)}, {"dsfid", t.dsfid}});
          return {{"tags", std::move(list)}};
        },
        [](const std::vector<InventoriedTag>& tags, std::ostream& out) {
          // The count line is printed even for zero tags; the table appears only when there are
          // some.
          out << tags.size() << (tags.size() == 1 ? " tag" : " tags") << '\n';
          if (tags.empty()) return;
          Table t({{"UID"}, {"DSFID"}});
          for (const InventoriedTag& tag : tags) t.row({spacedHex(tag.uid), hexByte(tag.dsfid)});
          t.print(out, "  ");
        });
  });
  // quiet and select require a UID and throw a usage error without one. reset and the other
  // commands also work unaddressed.
  tree.command(g, "quiet", "send the tag --uid to the quiet state", [&v](Invocation& inv) {
    const Bytes uid = requiredUid(v);
    return firstByteCommand<Fn::ISO15693_StayQuiet>(inv, uid, "tag " + hex(uid) + " is quiet");
  });
  tree.command(g, "select", "select the tag --uid", [&v](Invocation& inv) {
    const Bytes uid = requiredUid(v);
    return firstByteCommand<Fn::ISO15693_Select>(inv, uid, "tag " + hex(uid) + " is selected");
  });
  tree.command(g, "reset", "reset the tag to ready", [&v](Invocation& inv) {
    const auto uid = targetOf(v);
    return firstByteCommand<Fn::ISO15693_ResetToReady>(
        inv, uid, uid ? "tag " + hex(*uid) + " is ready" : "the tag is ready");
  });

  auto* r = tree.command(g, "read", "read blocks", [&v](Invocation& inv) { return read(inv, v); });
  addNumber(r, "BLOCK", v.block, 0, kMostBlockNumber, "the first block")->required();
  addNumber(r, "-n,--count", v.count, 1, kMostIso15693ReplyData, "how many blocks")
      ->capture_default_str();
  // The callback runs only for a value the user gave, so the captured default leaves
  // blockSizeGiven false.
  addNumber(r, "--block-size", v.blockSize, 1, kMostIso15693ReplyData,
            "bytes per block, when the tag's system information does not say")
      ->capture_default_str()
      ->each([&v](const std::string&) { v.blockSizeGiven = true; });
  r->add_flag("--lock-status", v.lockStatus, "show each block's lock status too");

  auto* w =
      tree.command(g, "write", "write blocks", [&v](Invocation& inv) { return write(inv, v); });
  addNumber(w, "BLOCK", v.block, 0, kMostBlockNumber, "the first block")->required();
  addHex(w, "DATA", v.data, "4 bytes per block")->required();

  auto* lock = tree.command(g, "lock", "lock a block for good", [&v](Invocation& inv) {
    // Checked before confirmation, so the user is never asked to confirm a lock that cannot
    // happen.
    if (v.block == 0)
      throw UsageError("block 0 cannot be locked through the library (it refuses block number 0)");
    requireConfirmation(v.yes, "locking block " + std::to_string(v.block));
    const auto uid = targetOf(v);
    const Addressing a = addressing(uid);
    std::uint8_t reply = 0;
    // addNumber limits BLOCK to 0..kMostBlockNumber, and the narrowing cast relies on that range.
    inv.require<Fn::ISO15693_Lock>(a.flags, static_cast<std::uint8_t>(v.block), a.uid.data(),
                                   &reply);
    return message("block " + std::to_string(v.block) + " is locked",
                   {{"uid", uidJson(uid)}, {"block", v.block}});
  });
  addNumber(lock, "BLOCK", v.block, 0, kMostBlockNumber, "the block")->required();
  addConfirmation(lock, v.yes, "lock it");

  auto* security =
      tree.command(g, "security", "the blocks' security status", [&v](Invocation& inv) {
        checkBlockRange(v.block, v.count);
        const auto uid = targetOf(v);
        return output(
            Security{uid, v.block, securityStatus(inv, addressing(uid), v.block, v.count)},
            securityJson, renderSecurity);
      });
  addNumber(security, "BLOCK", v.block, 0, kMostBlockNumber, "the first block")->required();
  addNumber(security, "-n,--count", v.count, 1, kMostIso15693ReplyData - 1, "how many blocks")
      ->capture_default_str();

  // AFI and DSFID: set and lock.
  struct Identifier {
    const char* name;
    const char* help;
    const char* label;
  };
  // Builds an afi and a dsfid subgroup, each with set and lock. The captured afi flag picks the
  // library function inside the shared lambdas.
  for (const Identifier& id :
       {Identifier{"afi", "the application family identifier", "AFI"},
        Identifier{"dsfid", "the data storage format identifier", "DSFID"}}) {
    const bool afi = std::string_view(id.name) == "afi";
    const std::string label = id.label;
    CLI::App* idGroup = tree.group(g, id.name, id.help);
    auto* set = tree.command(idGroup, "set", "write it", [&v, afi, label](Invocation& inv) {
      const auto uid = targetOf(v);
      const Addressing a = addressing(uid);
      // VALUE is limited to 0..UINT8_MAX by addNumber, so this cast loses nothing.
      const auto value = static_cast<std::uint8_t>(v.value);
      std::uint8_t reply = 0;
      if (afi) {
        inv.require<Fn::ISO15693_WriteAFI>(a.flags, value, a.uid.data(), &reply);
      } else {
        inv.require<Fn::ISO15693_WriteDSFID>(a.flags, value, a.uid.data(), &reply);
      }
      json fields = {{"uid", uidJson(uid)}};
      fields[afi ? "afi" : "dsfid"] = value;
      return message(label + " set to " + hexByte(value), std::move(fields));
    });
    addNumber(set, "VALUE", v.value, 0, UINT8_MAX, "the new value")->required();
    auto* lockId =
        tree.command(idGroup, "lock", "lock it for good", [&v, afi, label](Invocation& inv) {
          requireConfirmation(v.yes, "locking the " + label);
          const auto uid = targetOf(v);
          return afi ? firstByteCommand<Fn::ISO15693_LockAFI>(inv, uid, "the AFI is locked")
                     : firstByteCommand<Fn::ISO15693_LockDSFID>(inv, uid, "the DSFID is locked");
        });
    addConfirmation(lockId, v.yes, "lock it");
  }

  tree.command(g, "sysinfo", "the tag's system information", [&v](Invocation& inv) {
    return output(systemInfo(inv, targetOf(v)), systemInfoJson, renderSystemInfo);
  });

  auto* raw = tree.command(
      g, "raw", "send a request of your own (flags, command code, parameters)",
      [&v](Invocation& inv) {
        const Bytes request = parseHex(v.data, "request");
        if (request.size() < kLeastRawRequest || request.size() > kMostRawRequest) {
          throw UsageError(
              "request must be 2 to 250 bytes (flags, command code, parameters), got " +
              std::to_string(request.size()));
        }
        // A request recognised as lasting needs --yes or a confirmation before it is sent; other
        // requests go straight out.
        if (const LastingRequest* lasting = lastingRequest(request)) {
          requireConfirmation(v.yes, "a " + std::string(lasting->name) + " request (" +
                                         hexByte(lasting->code) + ")");
        }
        ReplyBuffer response;
        inv.require<Fn::ISO15693_TransCOSCmd>(request.data(), static_cast<int>(request.size()),
                                              response.data());
        // The library does not say how many bytes came back: they end where
        // the buffer's fill pattern begins.
        Raw result{request, response.first(response.written())};
        // The tag error is read before result is moved into the output.
        const auto code = tagError(result);
        Output out = output(std::move(result), rawJson, renderRaw);
        // A tag error still shows the request and response, but the output is marked failed.
        if (code)
          out.failure =
              "the tag answered with error " + hexByte(*code) + ": " + tagErrorMeaning(*code);
        return out;
      });
  addHex(raw, "REQUEST", v.data, "the request: flags, command code, parameters", 0, "request")
      ->required();
  addConfirmation(raw, v.yes, "send a request that locks or destroys something for good");
  // The dump commands get the group's --uid option, not a new one.
  addIso15693DumpCommands(tree, g, uidOption);
}

}  // namespace vexa::cli
