/*
 * Reads and writes the reader's serial frames. parseCommandFrame checks a received frame step by
 * step and stops at the first fault, and buildReply wraps a status and data in the same layout.
 * Both use the XOR of the bytes from the address byte up to the XOR byte as the checksum.
 */
#include "reader/frame.h"

#include "reader/command_codes.h"

namespace vexa::virtual_reader {
namespace {

constexpr int kAddressAt = 1;
constexpr int kLenAt = 2;
constexpr int kCommandAt = 3;
constexpr int kFieldsAt = 4;

}  // namespace

std::uint8_t xorOf(ByteView bytes) {
  std::uint8_t x = 0;
  for (std::uint8_t b : bytes) x ^= b;
  return x;
}

ParsedFrame parseCommandFrame(ByteView frame, bool (*mayCountOneOver)(std::uint8_t command)) {
  ParsedFrame parsed;
  const int size = static_cast<int>(frame.size());
  // These are filled in before any check, so even a rejected frame reports the address and command
  // it carried.
  if (size > kAddressAt) parsed.request.address = frame[kAddressAt];
  if (size > kLenAt) parsed.request.len = frame[kLenAt];
  if (size > kCommandAt) parsed.request.command = frame[kCommandAt];
  if (size < kMinimumFrame) {
    parsed.fault = FrameFault::kTooShort;
    return parsed;
  }
  if (frame.front() != kStartMark || frame.back() != kEndMark) {
    parsed.fault = FrameFault::kBadMarks;
    return parsed;
  }
  const int len = parsed.request.len;
  // LEN counts the command and fields. A command with 2 field bytes has LEN 3 and a frame of 3 + 5
  // = 8 bytes. An 8-byte frame with LEN 4 passes only if mayCountOneOver allows its command.
  if (size == len + kFrameOverhead) {
    parsed.request.lenCountsOneOver = false;
  } else if (size == len + kFrameOverhead - 1 && mayCountOneOver(parsed.request.command)) {
    parsed.request.lenCountsOneOver = true;
  } else {
    parsed.fault = FrameFault::kBadLength;
    return parsed;
  }
  // The XOR byte is second to last and covers the address through the last field byte.
  const int xorAt = size - 2;
  if (xorOf(frame.subspan(kAddressAt, xorAt - kAddressAt)) != frame[xorAt]) {
    parsed.fault = FrameFault::kBadChecksum;
    return parsed;
  }
  parsed.request.fields.assign(frame.begin() + kFieldsAt, frame.begin() + xorAt);
  return parsed;
}

Bytes buildReply(std::uint8_t address, std::uint8_t status, ByteView data) {
  Bytes reply;
  reply.reserve(data.size() + kFrameOverhead + 1);
  reply.push_back(kStartMark);
  reply.push_back(address);
  // For 3 data bytes, LEN is 4 and the frame is 9 bytes.
  reply.push_back(static_cast<std::uint8_t>(data.size() + 1));
  reply.push_back(status);
  append(reply, data);
  reply.push_back(xorOf(ByteView(reply).subspan(kAddressAt)));
  reply.push_back(kEndMark);
  return reply;
}

}  // namespace vexa::virtual_reader
