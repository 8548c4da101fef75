// ISO/IEC 15693: the reader turns each command frame into a request on the
// air, which every tag hears, and reports the one answer, a collision, or
// silence.
#include <optional>

#include "cards/iso15693_tag.h"
#include "reader/command_codes.h"
#include "reader/virtual_reader.h"

namespace vexa::virtual_reader {
namespace {

using namespace iso15693;

constexpr std::size_t kMaxReplyData = 126;
// ISO15693_Write sends 4 data bytes a block.
constexpr std::size_t kLibraryBlockSize = 4;  // what the library copies from a reply
constexpr std::size_t kMaxInventoryRecords = 24;
constexpr std::size_t kSecurityStatusEcho = 1;
constexpr int kMaxMaskBits = 64;
constexpr int kByteBits = 8;
constexpr std::uint8_t kQuietAcknowledge = kResponseOk;

struct TagAnswer {
  std::optional<CommandResult> failure;
  Bytes response;  // from the tag's flags byte on
};

TagAnswer ask(VirtualReader& r, const Bytes& request) {
  const auto responses = r.field.transceive15693(request);
  if (responses.empty()) return {failed(detail::kNoCard), {}};
  if (responses.size() > 1) return {failed(detail::kCollision), {}};
  const Bytes& response = responses.front();
  if (response.empty()) return {failed(detail::kNoCard), {}};
  if (response[0] & kResponseError) {
    return {failed(response.size() > 1 ? response[1] : kErrorNotRecognised), {}};
  }
  return {std::nullopt, response};
}

// A UID where the frame has room for one: the frame's length says whether
// the request is addressed.
std::optional<ByteView> optionalUid(FieldReader& f) {
  if (f.remaining() == 0) return std::nullopt;
  ByteView uid = f.take(kUidSize);
  f.end();
  return uid;
}

// The request on the air: flags with the address flag as the UID demands,
// the command code, the UID, the parameters.
Bytes airRequest(std::uint8_t flags, std::uint8_t command, std::optional<ByteView> uid,
                 ByteView params = {}) {
  flags = static_cast<std::uint8_t>(uid ? (flags | kFlagAddress) & ~kFlagSelect
                                        : flags & ~kFlagAddress);
  Bytes request{flags, command};
  if (uid) append(request, *uid);
  append(request, params);
  return request;
}

Bytes dataAfterFlags(const Bytes& response) { return Bytes(response.begin() + 1, response.end()); }

// Commands whose reply is the tag's response itself, flags byte first.
CommandResult answerOf(VirtualReader& r, const Bytes& request) {
  TagAnswer a = ask(r, request);
  if (a.failure) return *a.failure;
  return ok(std::move(a.response));
}

CommandResult inventory(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  const std::uint8_t flags = f.byte();
  const std::uint8_t afiFilter = f.byte();
  const int maskBits = f.byte();
  if (maskBits > kMaxMaskBits) return failed(detail::kBadParameter);
  const ByteView mask = f.take(static_cast<std::size_t>(maskBits + kByteBits - 1) / kByteBits);
  f.end();
  if (!(flags & kFlagInventory)) return failed(detail::kBadParameter);
  Bytes request{flags, kInventory};
  if (flags & kFlagAfi) request.push_back(afiFilter);
  request.push_back(static_cast<std::uint8_t>(maskBits));
  append(request, mask);
  // The reader runs through the slots until every tag has answered alone.
  const auto responses = r.field.transceive15693(request);
  Bytes data{0};
  for (const Bytes& record : responses) {
    if (data[0] == kMaxInventoryRecords) break;
    append(data, record);
    ++data[0];
  }
  return ok(std::move(data));
}

CommandResult stayQuiet(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  const std::uint8_t flags = f.byte();
  const ByteView uid = f.take(kUidSize);
  f.end();
  r.field.transceive15693(airRequest(flags, kStayQuiet, uid));
  // A tag never answers stay quiet: silence is success.
  return ok({kQuietAcknowledge});
}

CommandResult select(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  const std::uint8_t flags = f.byte();
  const ByteView uid = f.take(kUidSize);
  f.end();
  return answerOf(r, airRequest(flags, kSelect, uid));
}

CommandResult resetToReady(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  const std::uint8_t flags = f.byte();
  const auto uid = optionalUid(f);
  return answerOf(r, airRequest(flags, kResetToReady, uid));
}

CommandResult read(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  const std::uint8_t flags = f.byte();
  const std::uint8_t first = f.byte();
  const std::size_t count = f.byte();
  const auto uid = optionalUid(f);
  if (count == 0) return failed(detail::kBadParameter);
  const Bytes params{first, static_cast<std::uint8_t>(count - 1)};
  TagAnswer a = ask(r, airRequest(flags, kReadBlocks, uid, params));
  if (a.failure) return *a.failure;
  // The tag's blocks may be larger than one reply carries.
  Bytes data = dataAfterFlags(a.response);
  if (data.size() > kMaxReplyData) return failed(detail::kBadParameter);
  return ok(std::move(data));
}

CommandResult write(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  const std::uint8_t flags = f.byte();
  const std::uint8_t first = f.byte();
  const std::size_t count = f.byte();
  if (count == 0) return failed(detail::kBadParameter);
  // The block size is the tag's. A UID is present when the eight bytes
  // after the count name a tag of the field and the rest is that tag's
  // blocks, or when the rest is 4 bytes a block, as the library sends it;
  // otherwise every byte is data, and must be whole blocks of 4 bytes or of
  // the size of a tag in the field.
  std::optional<ByteView> uid;
  const std::size_t rest = f.remaining();
  if (rest > kUidSize) {
    const auto size = r.field.iso15693BlockSize(f.peek(kUidSize));
    if ((size && rest - kUidSize == count * *size) ||
        rest - kUidSize == count * kLibraryBlockSize) {
      uid = f.take(kUidSize);
    }
  }
  const std::size_t dataSize = f.remaining();
  if (dataSize % count != 0 ||
      (dataSize / count != kLibraryBlockSize && !r.field.hasIso15693BlockSize(dataSize / count))) {
    throw FieldReader::Misfit{};
  }
  const ByteView data = f.rest();
  Bytes params{first};
  if (count > 1) params.push_back(static_cast<std::uint8_t>(count - 1));
  append(params, data);
  return answerOf(r, airRequest(flags, count == 1 ? kWriteBlock : kWriteBlocks, uid, params));
}

CommandResult lock(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  const std::uint8_t flags = f.byte();
  const std::uint8_t block = f.byte();
  const auto uid = optionalUid(f);
  return answerOf(r, airRequest(flags, kLockBlock, uid, Bytes{block}));
}

CommandResult securityStatus(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  const std::uint8_t flags = f.byte();
  const std::uint8_t first = f.byte();
  const std::uint8_t count = f.byte();
  const auto uid = optionalUid(f);
  if (count == 0) return ok({count});
  if (count + kSecurityStatusEcho > kMaxReplyData) return failed(detail::kBadParameter);
  const Bytes params{first, static_cast<std::uint8_t>(count - 1)};
  TagAnswer a = ask(r, airRequest(flags, kSecurityStatus, uid, params));
  if (a.failure) return *a.failure;
  Bytes data{count};
  append(data, dataAfterFlags(a.response));
  return ok(std::move(data));
}

CommandResult valueWrite(VirtualReader& r, FieldReader& f, std::uint8_t command) {
  const std::uint8_t flags = f.byte();
  const std::uint8_t value = f.byte();
  const auto uid = optionalUid(f);
  return answerOf(r, airRequest(flags, command, uid, Bytes{value}));
}

CommandResult valueLock(VirtualReader& r, FieldReader& f, std::uint8_t command) {
  const std::uint8_t flags = f.byte();
  const auto uid = optionalUid(f);
  return answerOf(r, airRequest(flags, command, uid));
}

CommandResult writeAfi(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  return valueWrite(r, f, kWriteAfi);
}
CommandResult lockAfi(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  return valueLock(r, f, kLockAfi);
}
CommandResult writeDsfid(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  return valueWrite(r, f, kWriteDsfid);
}
CommandResult lockDsfid(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  return valueLock(r, f, kLockDsfid);
}

CommandResult systemInfo(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  const std::uint8_t flags = f.byte();
  const auto uid = optionalUid(f);
  return answerOf(r, airRequest(flags, kSystemInfo, uid));
}

// The caller's bytes go on the air as they are; the reply carries the
// tag's response as it came.
CommandResult transparent(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  const ByteView request = f.rest();
  const Bytes bytes(request.begin(), request.end());
  constexpr std::size_t kCommandAt = 1;
  if (bytes.size() > kCommandAt && bytes[kCommandAt] == kStayQuiet &&
      !(bytes[0] & kFlagInventory)) {
    r.field.transceive15693(bytes);
    return ok();
  }
  const auto responses = r.field.transceive15693(bytes);
  if (responses.empty()) return failed(detail::kNoCard);
  if (responses.size() > 1) return failed(detail::kCollision);
  return ok(responses.front());
}

constexpr CommandEntry kTable[] = {
    {cmd::kIsoInventory, "ISO15693_Inventory", inventory},
    {cmd::kIsoRead, "ISO15693_Read", read},
    {cmd::kIsoWrite, "ISO15693_Write", write},
    {cmd::kIsoLock, "ISO15693_Lock", lock},
    {cmd::kIsoStayQuiet, "ISO15693_StayQuiet", stayQuiet},
    {cmd::kIsoSelect, "ISO15693_Select", select},
    {cmd::kIsoResetToReady, "ISO15693_ResetToReady", resetToReady},
    {cmd::kIsoWriteAfi, "ISO15693_WriteAFI", writeAfi},
    {cmd::kIsoLockAfi, "ISO15693_LockAFI", lockAfi},
    {cmd::kIsoWriteDsfid, "ISO15693_WriteDSFID", writeDsfid},
    {cmd::kIsoLockDsfid, "ISO15693_LockDSFID", lockDsfid},
    {cmd::kIsoSystemInfo, "ISO15693_GetSysInfo", systemInfo},
    {cmd::kIsoSecurityStatus, "ISO15693_GetMulSecurity", securityStatus},
    {cmd::kIsoTransparent, "ISO15693_TransCOSCmd", transparent, true},
};

}  // namespace

std::span<const CommandEntry> iso15693CommandTable() { return kTable; }

}  // namespace vexa::virtual_reader
