// ISO/IEC 15693: the reader turns each command frame into a request on the
// air, which every tag hears, and reports the one answer, a collision, or
// silence.
#include <optional>

#include "cards/vicinity_tag.h"
#include "codes.h"
#include "reader.h"

namespace vr {
namespace {

using namespace iso15693;

// Upper bound on a reply's data: read checks the block count times the bytes per block against it,
// and securityStatus checks the count plus its one echoed count byte.
constexpr std::size_t kMaxReplyData = 126;  // what the library copies from a reply
// Inventory keeps at most this many records; any further responses from the field are dropped, so
// the leading count byte never exceeds 24.
constexpr std::size_t kMaxInventoryRecords = 24;
constexpr std::size_t kSecurityStatusEcho = 1;
constexpr int kMaxMaskBits = 64;
constexpr int kByteBits = 8;
// The byte stayQuiet reports as its data has the same value as a tag's OK response flags.
constexpr std::uint8_t kQuietAcknowledge = kResponseOk;

// Either `failure` is set and `response` is empty, or `failure` is empty and `response` holds the
// one tag's answer, which is never empty.
struct TagAnswer {
  std::optional<Reply> failure;
  Bytes response;  // from the tag's flags byte on
};

// Sends one request and sorts the outcome. No response or an empty response counts as no card, and
// two or more count as a collision. A response with the error flag yields the tag's error code.
TagAnswer ask(Reader& r, const Bytes& request) {
  const auto responses = r.field.transceive15693(request);
  if (responses.empty()) return {failed(detail::kNoCard), {}};
  if (responses.size() > 1) return {failed(detail::kCollision), {}};
  const Bytes& response = responses.front();
  if (response.empty()) return {failed(detail::kNoCard), {}};
  if (response[0] & kResponseError) {
    // For example, {kResponseError, 0x0F} gives failed(0x0F). A response that is only the flags
    // byte gives failed(kErrorNotRecognised).
    return {failed(response.size() > 1 ? response[1] : kErrorNotRecognised), {}};
  }
  return {std::nullopt, response};
}

// A UID where the frame has room for one: the frame's length says whether
// the request is addressed.
std::optional<ByteView> optionalUid(FieldReader& f) {
  // Anything left must be exactly one UID. take throws Misfit when fewer than kUidSize bytes
  // remain, and end throws when more remain, so either case becomes a frame error.
  if (f.remaining() == 0) return std::nullopt;
  ByteView uid = f.take(kUidSize);
  f.end();
  return uid;
}

// The request on the air: flags with the address flag as the UID demands,
// the command code, the UID, the parameters.
Bytes airRequest(std::uint8_t flags, std::uint8_t command, std::optional<ByteView> uid,
                 ByteView params = {}) {
  // An addressed request gets the address flag and loses the select flag, so the two never go out
  // together. An unaddressed request loses the address flag but keeps any select flag the caller
  // set.
  flags = static_cast<std::uint8_t>(uid ? (flags | kFlagAddress) & ~kFlagSelect
                                        : flags & ~kFlagAddress);
  Bytes request{flags, command};
  if (uid) append(request, *uid);
  append(request, params);
  return request;
}

// ask never returns an empty response on success, so begin() + 1 is always in range.
Bytes dataAfterFlags(const Bytes& response) { return Bytes(response.begin() + 1, response.end()); }

// Commands whose reply is the tag's response itself, flags byte first.
Reply answerOf(Reader& r, const Bytes& request) {
  TagAnswer a = ask(r, request);
  if (a.failure) return *a.failure;
  return ok(std::move(a.response));
}

// Fields are flags, AFI, mask length in bits, then the mask bytes. The AFI byte is always in the
// frame but goes on the air only when the AFI flag is set.
Reply inventory(Reader& r, const Request&, FieldReader& f) {
  const std::uint8_t flags = f.byte();
  const std::uint8_t afiFilter = f.byte();
  const int maskBits = f.byte();
  if (maskBits > kMaxMaskBits) return failed(detail::kBadParameter);
  // Mask bytes are the bit count rounded up to whole bytes. For example, 12 bits gives (12 + 7) /
  // 8 = 2 bytes, and 0 bits gives none.
  const ByteView mask = f.take(static_cast<std::size_t>(maskBits + kByteBits - 1) / kByteBits);
  f.end();
  // This check comes after f.end(), so a frame of the wrong length reports a frame error before a
  // missing inventory flag is rejected.
  if (!(flags & kFlagInventory)) return failed(detail::kBadParameter);
  Bytes request{flags, kInventory};
  if (flags & kFlagAfi) request.push_back(afiFilter);
  request.push_back(static_cast<std::uint8_t>(maskBits));
  append(request, mask);
  // The reader runs through the slots until every tag has answered alone.
  const auto responses = r.field.transceive15693(request);
  // Reply data is a record count byte followed by each record as the field returned it, back to
  // back. With no tags the data is just {0}.
  Bytes data{0};
  for (const Bytes& record : responses) {
    if (data[0] == kMaxInventoryRecords) break;
    append(data, record);
    ++data[0];
  }
  return ok(std::move(data));
}

Reply stayQuiet(Reader& r, const Request&, FieldReader& f) {
  const std::uint8_t flags = f.byte();
  const ByteView uid = f.take(kUidSize);
  f.end();
  // Whatever comes back is ignored.
  r.field.transceive15693(airRequest(flags, kStayQuiet, uid));
  // A tag never answers stay quiet: silence is success.
  return ok({kQuietAcknowledge});
}

Reply select(Reader& r, const Request&, FieldReader& f) {
  const std::uint8_t flags = f.byte();
  const ByteView uid = f.take(kUidSize);
  f.end();
  return answerOf(r, airRequest(flags, kSelect, uid));
}

Reply resetToReady(Reader& r, const Request&, FieldReader& f) {
  const std::uint8_t flags = f.byte();
  const auto uid = optionalUid(f);
  return answerOf(r, airRequest(flags, kResetToReady, uid));
}

Reply read(Reader& r, const Request&, FieldReader& f) {
  const std::uint8_t flags = f.byte();
  const std::uint8_t first = f.byte();
  const std::size_t count = f.byte();
  const auto uid = optionalUid(f);
  // With the option flag, the tag sends one extra byte per block.
  const std::size_t perBlock = VicinityTag::kBlockSize + ((flags & kFlagOption) ? 1 : 0);
  // A count of 0 is rejected. The air request carries count − 1, so reading 1 block sends 0.
  if (count == 0 || count * perBlock > kMaxReplyData) return failed(detail::kBadParameter);
  const Bytes params{first, static_cast<std::uint8_t>(count - 1)};
  TagAnswer a = ask(r, airRequest(flags, kReadBlocks, uid, params));
  if (a.failure) return *a.failure;
  return ok(dataAfterFlags(a.response));
}

Reply write(Reader& r, const Request&, FieldReader& f) {
  const std::uint8_t flags = f.byte();
  const std::uint8_t first = f.byte();
  const std::size_t count = f.byte();
  const std::size_t dataSize = count * VicinityTag::kBlockSize;
  std::optional<ByteView> uid;
  // The UID cannot be found with optionalUid here because the data follows it. Exactly dataSize +
  // kUidSize remaining bytes means addressed. Any other length is read as unaddressed, and take or
  // end throws Misfit unless exactly dataSize bytes remain.
  if (f.remaining() == dataSize + kUidSize) uid = f.take(kUidSize);
  const ByteView data = f.take(dataSize);
  f.end();
  // Checked only after parsing: with a count of 0, dataSize is 0 and the frame holds just flags,
  // first and count, plus an optional UID.
  if (count == 0) return failed(detail::kBadParameter);
  Bytes params{first};
  // A single block uses the write-block command, which carries no count. Several blocks use
  // write-blocks with count − 1.
  if (count > 1) params.push_back(static_cast<std::uint8_t>(count - 1));
  append(params, data);
  return answerOf(r, airRequest(flags, count == 1 ? kWriteBlock : kWriteBlocks, uid, params));
}

Reply lock(Reader& r, const Request&, FieldReader& f) {
  const std::uint8_t flags = f.byte();
  const std::uint8_t block = f.byte();
  const auto uid = optionalUid(f);
  return answerOf(r, airRequest(flags, kLockBlock, uid, Bytes{block}));
}

Reply securityStatus(Reader& r, const Request&, FieldReader& f) {
  const std::uint8_t flags = f.byte();
  const std::uint8_t first = f.byte();
  const std::uint8_t count = f.byte();
  const auto uid = optionalUid(f);
  // A count of 0 is answered here with {0}, without going on the air.
  if (count == 0) return ok({count});
  if (count + kSecurityStatusEcho > kMaxReplyData) return failed(detail::kBadParameter);
  const Bytes params{first, static_cast<std::uint8_t>(count - 1)};
  TagAnswer a = ask(r, airRequest(flags, kSecurityStatus, uid, params));
  if (a.failure) return *a.failure;
  // The reply echoes the requested count, then gives the tag's status bytes without its flags
  // byte.
  Bytes data{count};
  append(data, dataAfterFlags(a.response));
  return ok(std::move(data));
}

// Shared by write AFI and write DSFID: the one value byte is the only parameter.
Reply valueWrite(Reader& r, FieldReader& f, std::uint8_t command) {
  const std::uint8_t flags = f.byte();
  const std::uint8_t value = f.byte();
  const auto uid = optionalUid(f);
  return answerOf(r, airRequest(flags, command, uid, Bytes{value}));
}

// Shared by lock AFI and lock DSFID, which send no parameters.
Reply valueLock(Reader& r, FieldReader& f, std::uint8_t command) {
  const std::uint8_t flags = f.byte();
  const auto uid = optionalUid(f);
  return answerOf(r, airRequest(flags, command, uid));
}

Reply writeAfi(Reader& r, const Request&, FieldReader& f) { return valueWrite(r, f, kWriteAfi); }
Reply lockAfi(Reader& r, const Request&, FieldReader& f) { return valueLock(r, f, kLockAfi); }
Reply writeDsfid(Reader& r, const Request&, FieldReader& f) {
  return valueWrite(r, f, kWriteDsfid);
}
Reply lockDsfid(Reader& r, const Request&, FieldReader& f) { return valueLock(r, f, kLockDsfid); }

Reply systemInfo(Reader& r, const Request&, FieldReader& f) {
  const std::uint8_t flags = f.byte();
  const auto uid = optionalUid(f);
  return answerOf(r, airRequest(flags, kSystemInfo, uid));
}

// The caller's bytes go on the air as they are; the reply carries the
// tag's response as it came.
Reply transparent(Reader& r, const Request&, FieldReader& f) {
  // The whole field is the request, so any length is accepted, including none.
  const ByteView request = f.rest();
  const Bytes bytes(request.begin(), request.end());
  constexpr std::size_t kCommandAt = 1;
  // A stay quiet without the inventory flag is sent and reported as ok with no data, so the
  // expected silence is not taken for a missing card.
  if (bytes.size() > kCommandAt && bytes[kCommandAt] == kStayQuiet &&
      !(bytes[0] & kFlagInventory)) {
    r.field.transceive15693(bytes);
    return ok();
  }
  const auto responses = r.field.transceive15693(bytes);
  if (responses.empty()) return failed(detail::kNoCard);
  if (responses.size() > 1) return failed(detail::kCollision);
  // Unlike answerOf, a tag's error response comes back as ok with its raw bytes.
  return ok(responses.front());
}

// Binds each command code to its reported name and handler.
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
    {cmd::kIsoTransparent, "ISO15693_TransCOSCmd", transparent},
};

}  // namespace

// A span over the static table, so its entries stay valid for the whole program.
std::span<const CommandEntry> vicinityCommandTable() { return kTable; }

}  // namespace vr
