// Frames built with the test kit (tests/support/test_frame.h, apart from the
// reader's own frame code on purpose), and replies taken apart with every
// frame check.
#pragma once

#include <gtest/gtest.h>

#include "../../../tests/support/test_frame.h"
#include "bytes.h"
#include "reader/command_codes.h"
#include "reader/virtual_reader.h"

namespace vexa::virtual_reader::testing {

inline Bytes frameTo(std::uint8_t address, std::uint8_t command, const Bytes& fields) {
  return test::frameBytes(address, static_cast<std::uint8_t>(fields.size() + 1), command, fields);
}

inline Bytes frame(std::uint8_t command, const Bytes& fields = {}) {
  return frameTo(test::kReaderAddress, command, fields);
}

// A frame whose LEN counts one byte more than its command and fields, as
// the library sends the transparent commands.
inline Bytes frameCountingOneOver(std::uint8_t command, const Bytes& fields) {
  return test::frameBytes(test::kReaderAddress, static_cast<std::uint8_t>(fields.size() + 2),
                          command, fields);
}

struct ReplyParts {
  std::uint8_t address = 0xFF;
  std::uint8_t status = 0xFF;
  Bytes data;
};

// Checks the reply's size, marks, LEN and XOR, then splits it.
inline ReplyParts parseAnswer(const Bytes& reply) {
  ReplyParts a;
  const char* fault = test::replyFault(reply.data(), static_cast<std::int32_t>(reply.size()));
  EXPECT_EQ(fault, nullptr) << "reply's " << fault << ": " << toSpacedHex(reply);
  if (fault) return a;
  a.address = reply[test::kAddressAt];
  a.status = reply[test::kCodeAt];
  a.data.assign(reply.begin() + test::kCodeAt + 1, reply.end() - 2);
  return a;
}

inline ReplyParts exchangeRaw(VirtualReader& reader, const Bytes& request) {
  VirtualReader::FrameExchange e = reader.exchange(request);
  EXPECT_TRUE(e.answered);
  return parseAnswer(e.reply);
}

inline ReplyParts send(VirtualReader& reader, std::uint8_t command, const Bytes& fields = {}) {
  return exchangeRaw(reader, frame(command, fields));
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) append(out, p);
  return out;
}

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace vexa::virtual_reader::testing
