// The reader's frames, as the tests build and check them:
//   start mark, address, LEN, CMD (request) or status (reply),
//   request fields or reply data, XOR, end mark
// where the XOR covers the bytes from the address to the last field or data
// byte. Written once for every test and, on purpose, apart from the
// library's link/ and the virtual reader: a mistake shared with either would
// hide itself.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "bytes.h"

namespace vexa::test {

inline constexpr uint8_t kStartMark = 0xAA;
inline constexpr uint8_t kEndMark = 0xBB;
inline constexpr uint8_t kReaderAddress = 0x00;
inline constexpr int kAddressAt = 1;
inline constexpr int kLenAt = 2;
inline constexpr int kCodeAt = 3;         // CMD in a request, the status in a reply
inline constexpr int kFrameOverhead = 5;  // start mark, address, LEN, XOR, end mark
inline constexpr int kFrameCapacity = 256;
inline constexpr int kLargestLen = 0xFF;  // LEN is one byte

// The XOR of bytes [from, to) of a frame.
inline uint8_t xorOver(const uint8_t* frame, int32_t from, int32_t to) {
  uint8_t x = 0;
  for (int32_t i = from; i < to; ++i) x ^= frame[i];
  return x;
}

// Writes a frame into `out`, which has room for kFrameOverhead + 1 + count
// bytes, and returns its length.
inline int32_t putFrame(uint8_t* out, uint8_t address, uint8_t len, uint8_t code,
                        const uint8_t* data, size_t count) {
  int32_t n = 0;
  out[n++] = kStartMark;
  out[n++] = address;
  out[n++] = len;
  out[n++] = code;
  for (size_t i = 0; i < count; ++i) out[n++] = data[i];
  out[n] = xorOver(out, kAddressAt, n);
  ++n;
  out[n++] = kEndMark;
  return n;
}

inline Bytes frameBytes(uint8_t address, uint8_t len, uint8_t code, const Bytes& data) {
  Bytes out(kFrameOverhead + 1 + data.size());
  out.resize(
      static_cast<size_t>(putFrame(out.data(), address, len, code, data.data(), data.size())));
  return out;
}

// What is wrong with a command frame handed to a transport, LEN aside, or
// nullptr when it is whole: its size, the marks, the reader's address and
// the XOR.
inline const char* frameShapeFault(const uint8_t* frame, int32_t length) {
  if (length < kFrameOverhead + 1 || length > kFrameCapacity) return "size";
  if (frame[0] != kStartMark || frame[length - 1] != kEndMark) return "marks";
  if (frame[kAddressAt] != kReaderAddress) return "address";
  if (xorOver(frame, kAddressAt, length - 2) != frame[length - 2]) return "XOR";
  return nullptr;
}

// As frameShapeFault, and a LEN that counts CMD and the fields (the Type A
// transparent command counts one byte more). Commands given a count of zero
// or less send a LEN worked out from that count, which no frame rule
// predicts: the fuzzer checks those against its own expectation.
inline const char* frameFault(const uint8_t* frame, int32_t length) {
  if (const char* what = frameShapeFault(frame, length)) return what;
  const int len = frame[kLenAt];
  if (len != length - kFrameOverhead && len != length - kFrameOverhead + 1) return "LEN";
  return nullptr;
}

// What is wrong with a reply frame, or nullptr when it is whole: its size,
// the marks, a LEN that counts the status and the data, and the XOR. Any
// address: a reader answers to the address the frame was sent to.
inline const char* replyFault(const uint8_t* frame, int32_t length) {
  if (length < kFrameOverhead + 1 || length > kFrameOverhead + kLargestLen) return "size";
  if (frame[0] != kStartMark || frame[length - 1] != kEndMark) return "marks";
  if (frame[kLenAt] != length - kFrameOverhead) return "LEN";
  if (xorOver(frame, kAddressAt, length - 2) != frame[length - 2]) return "XOR";
  return nullptr;
}

inline bool wellFormedFrame(const uint8_t* frame, int32_t length) {
  return frameFault(frame, length) == nullptr;
}

}  // namespace vexa::test
