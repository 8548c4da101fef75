// ISO/IEC 15693 tags. A command is addressed to one tag when the user
// names its UID (the library then sends flags 0x22 and the UID), and
// otherwise goes to whichever tag answers.
#include <algorithm>
#include <array>

#include "cards.h"
#include "commands/commands.h"
#include "table.h"
#include "vexa.h"

namespace vexa::cli {
namespace {

using Uid = std::array<std::uint8_t, kIso15693UidSize>;
constexpr int kMostReplyData = kMostIso15693ReplyData;
constexpr int kStandardBlockSize = 4;  // the library writes 4 bytes per block
constexpr std::size_t kMostRawRequest =
    static_cast<std::size_t>(facts(Fn::ISO15693_TransCOSCmd).refusal("commandLength")->highest);
constexpr std::size_t kLeastRawRequest = 2;  // flags and command code
constexpr std::uint8_t kLockedBit = 0x01;
constexpr std::size_t kInventoryBuffer = kMostInventoryRecords * kInventoryRecordSize;
constexpr std::size_t kDsfidAt = 1;
constexpr std::size_t kUidAt = 2;
// Request flags: high data rate, alone or with the address flag (the
// library sends the UID exactly for the latter); the option flag makes
// block reads return each block's lock status too.
constexpr std::uint8_t kFlagsNonAddressed = 0x02;
constexpr std::uint8_t kFlagsAddressed = VEXA_ISO15693_FLAGS_ADDRESSED;
// The library's bounds on a write's blocks (its request's length byte, 4 per
// block plus 12 addressed or 4, must fit one byte).
constexpr int kMostWriteBlocksAddressed =
    static_cast<int>(facts(Fn::ISO15693_Write).refusal("blockCount", kFlagsAddressed)->highest);
constexpr int kMostWriteBlocks =
    static_cast<int>(facts(Fn::ISO15693_Write).refusal("blockCount", kFlagsNonAddressed)->highest);
constexpr std::uint8_t kFlagOption = 0x40;
// A tag's response flags: the error bit, then its error code follows.
constexpr std::uint8_t kResponseErrorFlag = 0x01;
constexpr std::size_t kErrorCodeAt = 1;

// The error codes of ISO/IEC 15693-3, which a tag sends with the error flag.
struct TagError {
  std::uint8_t code;
  const char* meaning;
};
constexpr TagError kTagErrors[] = {
    {0x01, "the command is not supported"},
    {0x02, "the command is not recognised (format error)"},
    {0x03, "the option is not supported"},
    {0x0F, "unknown error"},
    {0x10, "the block is not available"},
    {0x11, "the block is already locked"},
    {0x12, "the block is locked: its content cannot be changed"},
    {0x13, "the block could not be programmed"},
    {0x14, "the block could not be locked"},
};

// Requests that change a tag for good: raw sends them only with --yes. The
// standard's lock requests, and the custom requests of NXP's ICODE tags
// (maker code 04, which follows the command code) that cannot be undone.
constexpr std::size_t kCommandCodeAt = 1;
constexpr std::size_t kMakerCodeAt = 2;
constexpr std::uint8_t kFirstCustomCode = 0xA0;
constexpr std::uint8_t kMakerNxp = 0x04;
struct LastingRequest {
  std::uint8_t code;
  std::uint8_t maker;  // 0 for the standard's requests
  const char* name;
};
constexpr LastingRequest kLastingRequests[] = {
    {0x22, 0, "Lock Block"},
    {0x28, 0, "Lock AFI"},
    {0x2A, 0, "Lock DSFID"},
    {0xA4, kMakerNxp, "Lock EAS"},
    {0xB5, kMakerNxp, "Lock Password"},
    {0xB7, kMakerNxp, "Lock Page Protection Condition"},
    {0xB9, kMakerNxp, "Destroy"},
    {0xBB, kMakerNxp, "64-bit Password Protection"},
};

// The lasting request `request` is, if any.
const LastingRequest* lastingRequest(const Bytes& request) {
  const std::uint8_t code = request[kCommandCodeAt];
  const bool custom = code >= kFirstCustomCode;
  if (custom && request.size() <= kMakerCodeAt) return nullptr;
  for (const LastingRequest& r : kLastingRequests) {
    if (r.code == code && (!custom || r.maker == request[kMakerCodeAt])) return &r;
  }
  return nullptr;
}

std::string tagErrorMeaning(std::uint8_t code) {
  for (const TagError& e : kTagErrors) {
    if (e.code == code) return e.meaning;
  }
  return code >= 0xA0 && code <= 0xDF ? "an error of the tag's maker"
                                      : "an error code the standard does not define";
}

struct Iso15693Values {
  std::string uid;
  int block = 0;
  int count = 1;
  int blockSize = kStandardBlockSize;
  bool blockSizeGiven = false;
  bool lockStatus = false;
  std::string data;
  bool yes = false;
  int value = 0;
};

struct Addressing {
  std::uint8_t flags;
  Uid uid{};  // zero when not addressed; the library does not read it then
};

std::optional<Bytes> targetOf(const Iso15693Values& v) {
  if (v.uid.empty()) return std::nullopt;
  return parseHex(v.uid, "UID");
}

Bytes requiredUid(const Iso15693Values& v) {
  if (v.uid.empty()) throw UsageError("this command needs the tag's UID: --uid");
  return parseHex(v.uid, "UID");
}

Addressing addressing(const std::optional<Bytes>& uid) {
  Addressing a{kFlagsNonAddressed};
  if (uid) {
    a.flags = kFlagsAddressed;
    const Bytes wire = uidToWire(*uid);
    std::copy(wire.begin(), wire.end(), a.uid.begin());
  }
  return a;
}

json uidJson(const std::optional<Bytes>& uid) { return uid ? json(hex(*uid)) : json(nullptr); }

void printTag(const std::optional<Bytes>& uid, std::ostream& out) {
  if (uid) printFields(out, {{"tag", spacedHex(*uid)}});
}

void checkBlockRange(int first, int count) {
  if (first + count - 1 > kMostBlockNumber) {
    throw UsageError("blocks " + std::to_string(first) + " to " +
                     std::to_string(first + count - 1) + " run past block 255");
  }
}

// The commands whose reply's first data byte lands in replyByte.
template <Fn F>
Output firstByteCommand(Invocation& inv, const std::optional<Bytes>& uid, const std::string& text) {
  const Addressing a = addressing(uid);
  std::uint8_t reply = 0;
  inv.require<F>(a.flags, a.uid.data(), &reply);
  return message(text, {{"uid", uidJson(uid)}, {"reply", reply}});
}

// ---- read ----

struct BlockRead {
  int block;
  Bytes data;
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
  const int most = kMostReplyData / (blockSize + (withLockStatus ? 1 : 0));
  if (count > most) {
    throw UsageError("block count " + std::to_string(count) + " is out of range (1 to " +
                     std::to_string(most) + " blocks of " + std::to_string(blockSize) +
                     " bytes fit one reply)");
  }
}

// The tag's system information, when it gives it; empty when the call fails.
std::optional<SystemInfo> askSystemInfo(Invocation& inv, const std::optional<Bytes>& uid) {
  const Addressing a = addressing(uid);
  std::array<std::uint8_t, kSysInfoSize> info{};
  if (inv.call<Fn::ISO15693_GetSysInfo>(a.flags, a.uid.data(), info.data()) != 0)
    return std::nullopt;
  return parseSystemInfo(info);
}

// ISO15693_Read into a buffer of `pattern`: how many bytes the reply wrote.
std::optional<std::size_t> readInto(Invocation& inv, const Addressing& a, int first, int count,
                                    ReplyBuffer& buffer) {
  if (inv.call<Fn::ISO15693_Read>(a.flags, static_cast<std::uint8_t>(first),
                                  static_cast<std::uint8_t>(count), a.uid.data(),
                                  buffer.data()) != 0)
    return std::nullopt;
  return buffer.written();
}

// `count` blocks of `perBlock` bytes from `first` in one call. The library
// does not say how many bytes came back: a buffer filled with a pattern
// shows where the reply ended, and a second pattern settles a reply whose
// last bytes matched the first by chance. Byte 0 of both is zero, where the
// detail byte of a failure lands.
Bytes readBlockReply(Invocation& inv, const Addressing& a, int first, int count, int perBlock,
                     const std::string& sizeFrom) {
  const auto expected = static_cast<std::size_t>(count * perBlock);
  ReplyBuffer buffer(0);
  auto written = readInto(inv, a, first, count, buffer);
  if (!written) inv.throwLast();
  if (*written < expected) {
    ReplyBuffer again(0, ReplyBuffer::kOtherPatternStep);
    const auto second = readInto(inv, a, first, count, again);
    if (!second) inv.throwLast();
    if (*second > *written) {
      buffer = again;
      written = second;
    }
  }
  if (*written < expected) {
    throw CommandFailed("the tag sent " + std::to_string(*written) + " bytes for " +
                        std::to_string(count) + " blocks of " + std::to_string(perBlock) +
                        " bytes: its blocks are smaller (the block size comes from " + sizeFrom +
                        ")");
  }
  return buffer.first(expected);
}

Output read(Invocation& inv, const Iso15693Values& v) {
  const auto uid = targetOf(v);
  if (v.lockStatus && uid) {
    throw UsageError(
        "--lock-status cannot be combined with --uid: the library sends the UID only "
        "with the flags 0x22, and the lock status needs the option flag");
  }
  checkBlockRange(v.block, v.count);
  if (v.blockSizeGiven) checkReadCount(v.count, v.blockSize, v.lockStatus);
  // The tag's own block size and count, when it tells them.
  const auto info = askSystemInfo(inv, uid);
  BlocksRead result{uid, kStandardBlockSize, "default", {}};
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
  if (info && info->blocks && v.block + v.count > *info->blocks) {
    throw UsageError("the tag has " + std::to_string(*info->blocks) + " blocks (0 to " +
                     std::to_string(*info->blocks - 1) + "): blocks " + std::to_string(v.block) +
                     " to " + std::to_string(v.block + v.count - 1) + " are not all on it");
  }
  checkReadCount(v.count, result.blockSize, v.lockStatus);
  const int perBlock = result.blockSize + (v.lockStatus ? 1 : 0);
  Addressing a = addressing(uid);
  if (v.lockStatus) a.flags |= kFlagOption;
  const Bytes data = readBlockReply(inv, a, v.block, v.count, perBlock, result.blockSizeFrom);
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
  if (data.empty() || data.size() % kStandardBlockSize != 0) {
    throw UsageError("data must be whole 4-byte blocks (8 hex digits each), got " +
                     std::to_string(data.size()) + " bytes");
  }
  const int count = static_cast<int>(data.size() / kStandardBlockSize);
  const int most = uid ? kMostWriteBlocksAddressed : kMostWriteBlocks;
  if (count > most) {
    throw UsageError("at most " + std::to_string(most) + " blocks per write" +
                     (uid ? " to a UID" : "") + ", got " + std::to_string(count));
  }
  checkBlockRange(v.block, count);
  const Addressing a = addressing(uid);
  Bytes sent = data;
  // On status 1 the reader's detail byte replaces data[0]; the detail is
  // only the reader's when it changed it.
  const int r =
      inv.library().ISO15693_Write(a.flags, static_cast<std::uint8_t>(v.block),
                                   static_cast<std::uint8_t>(count), a.uid.data(), sent.data());
  inv.record(
      Fn::ISO15693_Write, r,
      r == kReaderStatusFailed && sent[0] != data[0] ? std::optional(sent[0]) : std::nullopt);
  if (r != 0) inv.throwLast();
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

std::vector<InventoriedTag> inventory(Invocation& inv) {
  std::uint8_t count = 0;
  std::array<std::uint8_t, kInventoryBuffer> records{};
  inv.require<Fn::ISO15693_Inventory>(&count, records.data());
  std::vector<InventoriedTag> tags;
  for (int i = 0; i < count; ++i) {
    const ByteView record = ByteView(records).subspan(
        static_cast<std::size_t>(i * kInventoryRecordSize), kInventoryRecordSize);
    tags.push_back({uidFromWire(record.subspan(kUidAt, kIso15693UidSize)), record[kDsfidAt]});
  }
  return tags;
}

Bytes readIso15693Blocks(Invocation& inv, const Bytes& uid, int first, int count, int blockSize) {
  return readBlockReply(inv, addressing(uid), first, count, blockSize, "system information");
}

SystemInfo systemInfo(Invocation& inv, const std::optional<Bytes>& uid) {
  const Addressing a = addressing(uid);
  std::array<std::uint8_t, kSysInfoSize> info{};
  inv.require<Fn::ISO15693_GetSysInfo>(a.flags, a.uid.data(), info.data());
  const auto parsed = parseSystemInfo(info);
  if (!parsed)
    throw CommandFailed("the system information does not hold what its flags announce: " +
                        spacedHex(info));
  return *parsed;
}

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
  auto& v = tree.values<Iso15693Values>();
  CLI::App* g = tree.group(&tree.root(), "iso15693", "ISO/IEC 15693 tags");
  g->alias("15693");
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
          out << tags.size() << (tags.size() == 1 ? " tag" : " tags") << '\n';
          if (tags.empty()) return;
          Table t({{"UID"}, {"DSFID"}});
          for (const InventoriedTag& tag : tags) t.row({spacedHex(tag.uid), hexByte(tag.dsfid)});
          t.print(out, "  ");
        });
  });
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
  addNumber(r, "-n,--count", v.count, 1, kMostReplyData, "how many blocks")->capture_default_str();
  addNumber(r, "--block-size", v.blockSize, 1, kMostReplyData,
            "bytes per block, when the tag's system information does not say")
      ->capture_default_str()
      ->each([&v](const std::string&) { v.blockSizeGiven = true; });
  r->add_flag("--lock-status", v.lockStatus, "show each block's lock status too");

  auto* w =
      tree.command(g, "write", "write blocks", [&v](Invocation& inv) { return write(inv, v); });
  addNumber(w, "BLOCK", v.block, 0, kMostBlockNumber, "the first block")->required();
  addHex(w, "DATA", v.data, "4 bytes per block")->required();

  auto* lock = tree.command(g, "lock", "lock a block for good", [&v](Invocation& inv) {
    if (v.block == 0)
      throw UsageError("block 0 cannot be locked through the library (it refuses block number 0)");
    requireConfirmation(v.yes, "locking block " + std::to_string(v.block));
    const auto uid = targetOf(v);
    const Addressing a = addressing(uid);
    std::uint8_t reply = 0;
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
        const Addressing a = addressing(uid);
        std::array<std::uint8_t, kMostReplyData> status{};
        inv.require<Fn::ISO15693_GetMulSecurity>(a.flags, static_cast<std::uint8_t>(v.block),
                                                 static_cast<std::uint8_t>(v.count), a.uid.data(),
                                                 status.data());
        // The reply echoes the count first.
        return output(
            Security{uid, v.block, Bytes(status.begin() + 1, status.begin() + 1 + v.count)},
            securityJson, renderSecurity);
      });
  addNumber(security, "BLOCK", v.block, 0, kMostBlockNumber, "the first block")->required();
  addNumber(security, "-n,--count", v.count, 1, kMostReplyData - 1, "how many blocks")
      ->capture_default_str();

  // AFI and DSFID: set and lock.
  struct Identifier {
    const char* name;
    const char* help;
    const char* label;
  };
  for (const Identifier& id :
       {Identifier{"afi", "the application family identifier", "AFI"},
        Identifier{"dsfid", "the data storage format identifier", "DSFID"}}) {
    const bool afi = std::string_view(id.name) == "afi";
    const std::string label = id.label;
    CLI::App* idGroup = tree.group(g, id.name, id.help);
    auto* set = tree.command(idGroup, "set", "write it", [&v, afi, label](Invocation& inv) {
      const auto uid = targetOf(v);
      const Addressing a = addressing(uid);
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
        const auto code = tagError(result);
        Output out = output(std::move(result), rawJson, renderRaw);
        if (code)
          out.failure =
              "the tag answered with error " + hexByte(*code) + ": " + tagErrorMeaning(*code);
        return out;
      });
  addHex(raw, "REQUEST", v.data, "the request: flags, command code, parameters", 0, "request")
      ->required();
  addConfirmation(raw, v.yes, "send a request that locks or destroys something for good");
}

}  // namespace vexa::cli
