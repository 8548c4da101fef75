// ISO/IEC 15693 tag procedures over the library's ISO15693_* calls.
#include "procedures/iso15693.h"

#include <algorithm>

namespace vexa::cli {
namespace {

constexpr std::size_t kInventoryBuffer = kMostInventoryRecords * kInventoryRecordSize;
constexpr std::size_t kDsfidAt = 1;
constexpr std::size_t kUidAt = 2;
constexpr std::uint8_t kWriteSingleBlock = 0x21;
// GetMulSecurity's reply echoes the count before the status bytes.
constexpr int kMostStatusPerCall = kMostIso15693ReplyData - 1;

// ISO15693_Read into `buffer`: how many bytes the reply wrote.
std::optional<std::size_t> readInto(Invocation& inv, const Addressing& a, int first, int count,
                                    ReplyBuffer& buffer) {
  if (inv.call<Fn::ISO15693_Read>(a.flags, static_cast<std::uint8_t>(first),
                                  static_cast<std::uint8_t>(count), a.uid.data(),
                                  buffer.data()) != 0)
    return std::nullopt;
  return buffer.written();
}

std::string tagRefusal(std::uint8_t code) {
  return "the tag refused it (error " + hexByte(code) + ")";
}

// A write that did not succeed: the tag's refusal fails its unit; no reply,
// or no card, ends the command.
Outcome writeOutcome(Invocation& inv, int result, unsigned at) {
  if (result == 0) return {at, kWritten, ""};
  if (result != kReaderStatusFailed || !inv.lastDetail() || inv.lastSaysNoCard()) inv.throwLast();
  return {at, kFailed, tagRefusal(*inv.lastDetail())};
}

// One block: ISO15693_Write for blocks of 4 bytes, which it sends; a Write
// Single Block request of the tag's own size otherwise.
Outcome writeBlock(Invocation& inv, const Iso15693Tag& tag, int block, ByteView data) {
  const Addressing a = addressing(tag.uid);
  const auto at = static_cast<unsigned>(block);
  if (tag.blockSize == kLibraryBlockSize)
    return writeOutcome(inv, writeIso15693Blocks(inv, a, block, data), at);
  Bytes request = {kFlagsAddressed, kWriteSingleBlock};
  request.insert(request.end(), a.uid.begin(), a.uid.end());
  request.push_back(static_cast<std::uint8_t>(block));
  request.insert(request.end(), data.begin(), data.end());
  ReplyBuffer response;
  inv.require<Fn::ISO15693_TransCOSCmd>(request.data(), static_cast<int>(request.size()),
                                        response.data());
  if ((response.data()[0] & kResponseErrorFlag) == 0) return {at, kWritten, ""};
  return {at, kFailed, tagRefusal(response.data()[kErrorCodeAt])};
}

// The DSFID or the AFI, when the image has one.
std::optional<Outcome> restoreId(Invocation& inv, const Iso15693Tag& tag, bool afi,
                                 std::optional<std::uint8_t> want, std::optional<std::uint8_t> now,
                                 bool ids) {
  if (!want) return std::nullopt;
  if (now == want) return Outcome{*want, kUnchanged, ""};
  if (!ids) return Outcome{*want, kSkipped, "add --ids to write it"};
  Addressing a = addressing(tag.uid);
  std::uint8_t reply = 0;
  const int r = afi ? inv.call<Fn::ISO15693_WriteAFI>(a.flags, *want, a.uid.data(), &reply)
                    : inv.call<Fn::ISO15693_WriteDSFID>(a.flags, *want, a.uid.data(), &reply);
  return writeOutcome(inv, r, *want);
}

ByteView blockOf(const ci::Iso15693Image& img, int block) {
  return ByteView(img.data).subspan(static_cast<std::size_t>(block) * img.block_size,
                                    img.block_size);
}

}  // namespace

Addressing addressing(const std::optional<Bytes>& uid) {
  Addressing a{kFlagsNonAddressed};
  if (uid) {
    a.flags = kFlagsAddressed;
    const Bytes wire = uidToWire(*uid);
    std::copy(wire.begin(), wire.end(), a.uid.begin());
  }
  return a;
}

std::vector<InventoriedTag> inventory(Invocation& inv) {
  std::uint8_t count = 0;
  std::array<std::uint8_t, kInventoryBuffer> records{};
  inv.require<Fn::ISO15693_Inventory>(&count, records.data());
  std::vector<InventoriedTag> tags;
  for (int i = 0; i < std::min<int>(count, kMostInventoryRecords); ++i) {
    const ByteView record = ByteView(records).subspan(
        static_cast<std::size_t>(i * kInventoryRecordSize), kInventoryRecordSize);
    tags.push_back({uidFromWire(record.subspan(kUidAt, kIso15693UidSize)), record[kDsfidAt]});
  }
  return tags;
}

std::optional<SystemInfo> askSystemInfo(Invocation& inv, const std::optional<Bytes>& uid) {
  try {
    return systemInfo(inv, uid);
  } catch (const CommandFailed&) {
    return std::nullopt;
  }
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

// The library does not say how many bytes came back: a buffer filled with a
// pattern shows where the reply ended, and a second pattern settles a reply
// whose last bytes matched the first by chance. Byte 0 of both is zero,
// where the detail byte of a failure lands.
Bytes readIso15693Blocks(Invocation& inv, const Addressing& a, int first, int count, int perBlock,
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

int writeIso15693Blocks(Invocation& inv, const Addressing& a, int first, ByteView data) {
  Bytes sent(data.begin(), data.end());
  // On status 1 the reader's detail byte replaces data[0]; the detail is
  // only the reader's when it changed it.
  const int r = inv.library().ISO15693_Write(
      a.flags, static_cast<std::uint8_t>(first),
      static_cast<std::uint8_t>(data.size() / kLibraryBlockSize), a.uid.data(), sent.data());
  inv.record(
      Fn::ISO15693_Write, r,
      r == kReaderStatusFailed && sent[0] != data[0] ? std::optional(sent[0]) : std::nullopt);
  return r;
}

Bytes securityStatus(Invocation& inv, const Addressing& a, int first, int count) {
  std::array<std::uint8_t, kMostIso15693ReplyData> status{};
  inv.require<Fn::ISO15693_GetMulSecurity>(a.flags, static_cast<std::uint8_t>(first),
                                           static_cast<std::uint8_t>(count), a.uid.data(),
                                           status.data());
  // The reply echoes the count first.
  return Bytes(status.begin() + 1, status.begin() + 1 + count);
}

Iso15693Tag findIso15693Tag(Invocation& inv, const std::optional<Bytes>& uid) {
  Bytes chosen;
  if (uid) {
    chosen = *uid;
  } else {
    const auto tags = inventory(inv);
    if (tags.empty()) throw CommandFailed("no tag answered");
    if (tags.size() > 1) {
      std::string uids;
      for (const InventoriedTag& t : tags) uids += (uids.empty() ? "" : ", ") + hex(t.uid);
      throw UsageError(std::to_string(tags.size()) + " tags answer (" + uids +
                       "): name one with --uid");
    }
    chosen = tags.front().uid;
  }
  SystemInfo info = systemInfo(inv, chosen);
  if (!info.blocks || !info.blockSize)
    throw CommandFailed("the tag's system information does not give its memory size");
  return {std::move(chosen), info, *info.blocks, *info.blockSize};
}

std::optional<std::vector<bool>> lockStatus(Invocation& inv, const Iso15693Tag& tag, int count) {
  Addressing a = addressing(tag.uid);
  std::vector<bool> locked;
  for (int first = 0; first < count; first += kMostStatusPerCall) {
    const int n = std::min(kMostStatusPerCall, count - first);
    std::array<std::uint8_t, kMostIso15693ReplyData> status{};
    if (inv.call<Fn::ISO15693_GetMulSecurity>(a.flags, static_cast<std::uint8_t>(first),
                                              static_cast<std::uint8_t>(n), a.uid.data(),
                                              status.data()) != 0) {
      if (inv.lastSaysNoCard()) inv.throwLast();
      return std::nullopt;
    }
    for (int i = 0; i < n; ++i) locked.push_back((status[1 + i] & kLockedBit) != 0);
  }
  return locked;
}

ci::Iso15693Image readIso15693Image(Invocation& inv, const Iso15693Tag& tag) {
  ci::Iso15693Image img;
  img.uid = tag.uid;
  img.block_size = static_cast<unsigned>(tag.blockSize);
  img.dsfid = tag.info.dsfid;
  img.afi = tag.info.afi;
  img.ic_reference = tag.info.icReference;
  // As many blocks a read as fit one reply.
  const int perRead = kMostIso15693ReplyData / tag.blockSize;
  const Addressing a = addressing(tag.uid);
  for (int first = 0; first < tag.blocks; first += perRead) {
    inv.progress("reading block " + std::to_string(first) + " of " + std::to_string(tag.blocks));
    const Bytes data = readIso15693Blocks(inv, a, first, std::min(perRead, tag.blocks - first),
                                          tag.blockSize, "system information");
    img.data.insert(img.data.end(), data.begin(), data.end());
  }
  inv.endProgress();
  img.block_locked = lockStatus(inv, tag, tag.blocks);
  return img;
}

RestoreReport restoreIso15693Image(Invocation& inv, const Iso15693Tag& tag,
                                   const ci::Iso15693Image& img, bool ids) {
  const int blocks = static_cast<int>(img.block_count());
  const auto locked = lockStatus(inv, tag, blocks);
  RestoreReport report;
  for (int b = 0; b < blocks; ++b) {
    inv.progress("writing block " + std::to_string(b) + " of " + std::to_string(blocks));
    if (locked && (*locked)[b]) {
      report.units.push_back({static_cast<unsigned>(b), kSkipped, "locked on the tag"});
    } else {
      report.units.push_back(writeBlock(inv, tag, b, blockOf(img, b)));
    }
  }
  inv.endProgress();
  report.dsfid = restoreId(inv, tag, false, img.dsfid, tag.info.dsfid, ids);
  report.afi = restoreId(inv, tag, true, img.afi, tag.info.afi, ids);
  return report;
}

}  // namespace vexa::cli
