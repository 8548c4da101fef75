// The card facts of cards.h: the Type B answer to request, ISO/IEC 15693
// system information, Ultralight wrapping and reply buffers.
#include "cards.h"

#include <algorithm>

#include "errors.h"

namespace vexa::cli {
namespace {

constexpr std::uint8_t kAtqbMark = 0x50;
constexpr std::size_t kPupiSize = 4;
constexpr std::size_t kApplicationDataSize = 4;
constexpr std::size_t kMinProtocolInfoSize = 3;

// System information flags.
constexpr std::uint8_t kInfoDsfid = 0x01;
constexpr std::uint8_t kInfoAfi = 0x02;
constexpr std::uint8_t kInfoMemory = 0x04;
constexpr std::uint8_t kInfoIcReference = 0x08;
constexpr std::uint8_t kBlockSizeMask = 0x1F;

}  // namespace

bool wrapsAfterPage15(int first, ByteView read, ByteView start) {
  for (int i = 0; i < kUltralightPagesPerRead; ++i) {
    const int past = first + i - kUltralightLibraryPages;
    if (past < 0) continue;
    const auto at = static_cast<std::size_t>(i * kUltralightPageSize);
    const auto from = static_cast<std::size_t>(past * kUltralightPageSize);
    if (!std::equal(read.begin() + at, read.begin() + at + kUltralightPageSize,
                    start.begin() + from))
      return false;
  }
  return true;
}

std::optional<Atqb> parseAtqb(ByteView answer) {
  const std::size_t least = 1 + kPupiSize + kApplicationDataSize + kMinProtocolInfoSize;
  if (answer.size() < least || answer[0] != kAtqbMark) return std::nullopt;
  const auto at = answer.begin() + 1;
  return Atqb{Bytes(at, at + kPupiSize),
              Bytes(at + kPupiSize, at + kPupiSize + kApplicationDataSize),
              Bytes(at + kPupiSize + kApplicationDataSize, answer.end())};
}

Bytes uidFromWire(ByteView wire) { return Bytes(wire.rbegin(), wire.rend()); }
Bytes uidToWire(ByteView written) { return Bytes(written.rbegin(), written.rend()); }

std::optional<SystemInfo> parseSystemInfo(ByteView s) {
  // Response flags, information flags, UID.
  std::size_t at = 2 + kIso15693UidSize;
  if (s.size() < at) return std::nullopt;
  SystemInfo info;
  info.infoFlags = s[1];
  info.uid = uidFromWire(s.subspan(2, kIso15693UidSize));
  auto take = [&](std::size_t n) -> std::optional<ByteView> {
    if (at + n > s.size()) return std::nullopt;
    ByteView v = s.subspan(at, n);
    at += n;
    return v;
  };
  if (info.infoFlags & kInfoDsfid) {
    auto v = take(1);
    if (!v) return std::nullopt;
    info.dsfid = (*v)[0];
  }
  if (info.infoFlags & kInfoAfi) {
    auto v = take(1);
    if (!v) return std::nullopt;
    info.afi = (*v)[0];
  }
  if (info.infoFlags & kInfoMemory) {
    auto v = take(2);
    if (!v) return std::nullopt;
    info.blocks = (*v)[0] + 1;
    info.blockSize = ((*v)[1] & kBlockSizeMask) + 1;
  }
  if (info.infoFlags & kInfoIcReference) {
    auto v = take(1);
    if (!v) return std::nullopt;
    info.icReference = (*v)[0];
  }
  return info;
}

ReplyBuffer::ReplyBuffer(std::uint8_t start, std::uint8_t step) : start_(start), step_(step) {
  for (std::size_t i = 0; i < kSize; ++i) bytes_[i] = patternAt(i);
}

std::size_t ReplyBuffer::written() const {
  for (std::size_t n = kSize; n > 0; --n) {
    if (bytes_[n - 1] != patternAt(n - 1)) return n;
  }
  return 0;
}

std::optional<std::size_t> ReplyBuffer::checkedLength(std::uint8_t status) const {
  // Every byte past the reply still holds the pattern, so the reply ends at
  // or after the last changed byte (its last bytes may equal the pattern by
  // chance). The shortest length whose check byte fits is the likeliest.
  for (std::size_t n = std::max<std::size_t>(written(), 1); n < kSize; ++n) {
    std::uint8_t x = static_cast<std::uint8_t>(n) ^ status;
    for (std::size_t i = 0; i + 1 < n; ++i) x ^= bytes_[i];
    if (x == bytes_[n - 1]) return n;
  }
  return std::nullopt;
}

}  // namespace vexa::cli
