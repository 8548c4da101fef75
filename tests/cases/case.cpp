/*
 * Turns argument lists and chained builder calls into Call records, builds command and reply
 * frames through frameBytes, and keeps the registry of case groups. Each VEXA_CASES group
 * registers a fill function through a static CaseGroup. The fill functions run only inside the
 * first allCases call, which stamps each case with its group's name.
 */
#include "case.h"

#include <stdexcept>
#include <utility>

#include "test_frame.h"

namespace vexa::test {

namespace {

// The list sits in a function-local static so that CaseGroup objects built during static
// initialisation of other files find it constructed, whatever the order of initialisation.
std::vector<std::pair<const char*, void (*)(CaseList&)>>& groups() {
  static std::vector<std::pair<const char*, void (*)(CaseList&)>> list;
  return list;
}

Bytes replyBytes(uint8_t address, uint8_t len, uint8_t status, const Bytes& data) {
  return frameBytes(address, len, status, data);
}

}  // namespace

const char* transportKindName(TransportKind kind) {
  switch (kind) {
    case TransportKind::kFake:
      return "fake";
    case TransportKind::kAbsent:
      return "absent";
    case TransportKind::kWithoutWrite:
      return "without-write";
    case TransportKind::kWithoutRead:
      return "without-read";
  }
  return "?";
}

ArgumentGiven val(uint32_t slot) { return {Arg::Kind::kValue, slot, {}}; }
ArgumentGiven in(Bytes initial) { return {Arg::Kind::kBuffer, 0, std::move(initial)}; }
// Each byte starts as kUntouched, and expected starts equal to initial, so out(3) expects EE EE EE
// unless writes() says otherwise.
ArgumentGiven out(size_t size) { return {Arg::Kind::kBuffer, 0, Bytes(size, kUntouched)}; }
ArgumentGiven null() { return {Arg::Kind::kNull, 0, {}}; }

CallBuilder::CallBuilder(std::string function, const std::vector<ArgumentGiven>& args) {
  call_.function = std::move(function);
  for (const ArgumentGiven& given : args) {
    Arg arg;
    arg.kind = given.kind;
    arg.value = given.value;
    // Only buffer arguments get an index, counted among buffers alone: for {val(1), out(2),
    // in({5})} the two buffers get indices 0 and 1.
    if (given.kind == Arg::Kind::kBuffer) {
      arg.buffer = static_cast<int>(call_.buffers.size());
      call_.buffers.push_back(Buffer{given.bytes, given.bytes, {}});
    }
    call_.args.push_back(arg);
  }
}

CallBuilder& CallBuilder::replies(Bytes bytes) {
  call_.script.reply = std::move(bytes);
  return *this;
}

CallBuilder& CallBuilder::writeFails(int32_t shortBy) {
  call_.script.writeShortBy = shortBy;
  return *this;
}

CallBuilder& CallBuilder::sends(Bytes frame) {
  call_.frame = std::move(frame);
  call_.anyFrame = false;
  frameGiven_ = true;
  return *this;
}

CallBuilder& CallBuilder::sendsNothing() {
  call_.frame.reset();
  call_.anyFrame = false;
  frameGiven_ = true;
  return *this;
}

CallBuilder& CallBuilder::returns(int result) {
  call_.result = result;
  return *this;
}

// argument counts every slot, values included, and is mapped to its buffer index; .at throws when
// offset plus bytes.size() runs past the buffer. For example, writes(1, 2, {7}) on out(4) expects
// EE EE 07 EE.
CallBuilder& CallBuilder::writes(int argument, size_t offset, Bytes bytes) {
  const Arg& arg = call_.args.at(static_cast<size_t>(argument));
  if (arg.kind != Arg::Kind::kBuffer) throw std::logic_error("argument is not a buffer");
  Bytes& expected = call_.buffers.at(static_cast<size_t>(arg.buffer)).expected;
  for (size_t i = 0; i < bytes.size(); ++i) expected.at(offset + i) = bytes[i];
  return *this;
}

CallBuilder& CallBuilder::checks(int argument, size_t offset, size_t count, ByteCheck check) {
  const Arg& arg = call_.args.at(static_cast<size_t>(argument));
  if (arg.kind != Arg::Kind::kBuffer) throw std::logic_error("argument is not a buffer");
  Buffer& buffer = call_.buffers.at(static_cast<size_t>(arg.buffer));
  // The first call grows an empty vector to the buffer's size with kEqual, and later calls keep
  // the entries already set, so ranges overlay. A range past the buffer throws from .at.
  buffer.checks.resize(buffer.initial.size(), ByteCheck::kEqual);
  for (size_t i = offset; i < offset + count; ++i) buffer.checks.at(i) = check;
  return *this;
}

CallBuilder& CallBuilder::sendsAFrame() {
  call_.frame.reset();
  call_.anyFrame = true;
  frameGiven_ = true;
  return *this;
}

CallBuilder& CallBuilder::returnsAnything() {
  call_.checkResult = false;
  return *this;
}

Case makeCase(std::string name, CallBuilder call, TransportKind transport) {
  return makeCase(std::move(name), {std::move(call)}, transport);
}

Case makeCase(std::string name, std::initializer_list<CallBuilder> calls, TransportKind transport) {
  Case c;
  c.name = std::move(name);
  c.transport = transport;
  for (const CallBuilder& call : calls) c.calls.push_back(call.build());
  return c;
}

Bytes commandFrame(uint8_t len, uint8_t cmd, const Bytes& fields) {
  return frameBytes(kReaderAddress, len, cmd, fields);
}

Bytes reply(uint8_t status, const Bytes& data) {
  // LEN counts the status byte plus data, truncated to 8 bits: 126 data bytes give 0x7F.
  return replyBytes(kReaderAddress, static_cast<uint8_t>(1 + data.size()), status, data);
}

Bytes replyWithLen(uint8_t len, uint8_t status, const Bytes& data) {
  return replyBytes(kReaderAddress, len, status, data);
}

Bytes replyFrom(uint8_t address, uint8_t status, const Bytes& data) {
  return replyBytes(address, static_cast<uint8_t>(1 + data.size()), status, data);
}

Bytes sequence(size_t n, uint8_t first) {
  Bytes bytes(n);
  // Values wrap modulo 256, so sequence(3, 0xFF) gives FF 00 01.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes bytes;
  for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

CaseGroup::CaseGroup(const char* group, void (*fill)(CaseList&)) {
  groups().emplace_back(group, fill);
}

const CaseList& allCases() {
  // The table is built once, on first use; a group registered after that first call is not in it.
  static const CaseList cases = [] {
    CaseList list;
    for (const auto& [group, fill] : groups()) {
      const size_t first = list.size();
      fill(list);
      // Only the cases this fill appended, from index first on, get its group name.
      for (size_t i = first; i < list.size(); ++i) list[i].group = group;
    }
    return list;
  }();
  return cases;
}

}  // namespace vexa::test
