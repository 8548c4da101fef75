/*
 * Sends each command frame to its handler. A table indexed by command code, built once, gathers
 * every command family's entries. exchange parses the frame, filters it by address, runs the
 * handler and builds the reply frame. Handlers read fields through FieldReader, whose Misfit turns
 * a wrong-length frame into a frame-error reply.
 */
#include "reader/virtual_reader.h"

#include <array>

#include "reader/command_codes.h"

namespace vexa::virtual_reader {
namespace {

constexpr int kCommandCodes = 256;

struct Dispatch {
  // Empty slots stay null. If two tables share a code, the table listed later overwrites the
  // earlier entry.
  std::array<const CommandEntry*, kCommandCodes> byCode{};
  Dispatch() {
    for (auto table : {readerCommandTable(), typeACommandTable(), classicCommandTable(),
                       ultralightCommandTable(), typeBCommandTable(),
                       transparent14443CommandTable(), iso15693CommandTable()}) {
      for (const CommandEntry& entry : table) byCode[entry.code] = &entry;
    }
  }
};

const Dispatch& dispatch() {
  // A function-local static, built on the first call and shared by every reader.
  static const Dispatch instance;
  return instance;
}

bool mayCountOneOver(std::uint8_t command) {
  const CommandEntry* entry = dispatch().byCode[command];
  return entry && entry->lenMayCountOneOver;
}

std::uint8_t statusFor(FrameFault fault) {
  return fault == FrameFault::kBadChecksum ? status::kChecksumError : status::kFrameError;
}

}  // namespace

CommandResult ok(Bytes data) { return CommandResult{status::kOk, std::move(data)}; }
CommandResult failed(std::uint8_t detailCode) {
  return CommandResult{status::kFailed, {detailCode}};
}

std::uint8_t FieldReader::byte() { return take(1)[0]; }

ByteView FieldReader::take(std::size_t n) {
  if (remaining() < n) throw Misfit{};
  ByteView out = fields_.subspan(at_, n);
  at_ += n;
  return out;
}

ByteView FieldReader::rest() { return take(remaining()); }

void FieldReader::end() const {
  if (remaining() != 0) throw Misfit{};
}

// Builds the dispatch table as soon as any reader exists.
VirtualReader::VirtualReader() { dispatch(); }

const char* VirtualReader::commandName(std::uint8_t code) {
  const CommandEntry* entry = dispatch().byCode[code];
  return entry ? entry->name : "unknown command";
}

std::optional<std::uint8_t> VirtualReader::commandCodeOf(std::string_view name) {
  // A linear search over all 256 codes; the lowest code with a matching name wins.
  for (std::size_t code = 0; code < dispatch().byCode.size(); ++code) {
    const CommandEntry* entry = dispatch().byCode[code];
    if (entry && name == entry->name) return static_cast<std::uint8_t>(code);
  }
  return std::nullopt;
}

VirtualReader::FrameExchange VirtualReader::exchange(ByteView frame) {
  FrameExchange out;
  const ParsedFrame parsed = parseCommandFrame(frame, mayCountOneOver);
  const CommandFrame& request = parsed.request;
  if (parsed.fault == FrameFault::kNone) out.command = request.command;
  // A reply goes to the address the frame came for.
  const std::uint8_t replyAddress =
      parsed.fault == FrameFault::kNone ? request.address : kBroadcastAddress;
  CommandResult reply;
  if (parsed.fault != FrameFault::kNone) {
    out.name = "malformed frame";
    // The data is the command byte, or 0 when the frame was too short to hold one.
    reply = CommandResult{statusFor(parsed.fault), {request.command}};
  } else if (request.address != kBroadcastAddress && request.address != state.address) {
    out.name = commandName(request.command);
    return out;  // another reader's frame: stay silent
  } else if (const CommandEntry* entry = dispatch().byCode[request.command]; !entry) {
    out.name = commandName(request.command);
    reply = CommandResult{status::kUnknownCommand, {request.command}};
  } else {
    out.name = entry->name;
    FieldReader fields(request.fields);
    try {
      reply = entry->handler(*this, request, fields);
    } catch (const FieldReader::Misfit&) {
      reply = CommandResult{status::kFrameError, {request.command}};
    }
    // A handler's result may rename the exchange.
    if (reply.name) out.name = reply.name;
  }
  out.answered = true;
  out.status = reply.status;
  out.reply = buildReply(replyAddress, reply.status, reply.data);
  return out;
}

}  // namespace vexa::virtual_reader
