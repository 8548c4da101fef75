// The reader: its own settings, the field in front of it, and the table
// that hands each command frame to the handler of its command code.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bytes.h"
#include "field/field.h"
#include "reader/faults.h"
#include "reader/frame.h"

namespace vexa::virtual_reader {

struct ReaderState {
  static constexpr std::size_t kSerialSize = 8;
  static constexpr std::size_t kUserInfoSize = 256;
  static constexpr std::uint8_t kDefaultSpeedCode = 0x04;  // 115200 baud
  static constexpr std::array<std::uint8_t, kSerialSize> kDefaultSerial = {
      0x56, 0x58, 0x41, 0x56, 0x00, 0x00, 0x00, 0x01};  // "VXAV" 1

  std::uint8_t address = 0x00;
  std::uint8_t speedCode = kDefaultSpeedCode;
  std::array<std::uint8_t, kSerialSize> serialNumber = kDefaultSerial;
  std::array<std::uint8_t, kUserInfoSize> userInfo{};
  // GetVersionNum answers kVersionMarker, a space, and this text.
  std::string version = "1.0";
  // Switched on in the field file; none by default.
  Faults faults;
};

// An LED or buzzer request as received: recorded, never stored.
struct SignalRequest {
  std::uint8_t durationUnits = 0;  // one flash or beep, in 10 ms
  std::uint8_t repeats = 0;
};

struct SignalLog {
  unsigned count = 0;
  SignalRequest last;
};

struct CommandResult {
  std::uint8_t status = 0;
  Bytes data;
  // The command's name when it depends on the frame (the transparent
  // command of both 14443 types).
  const char* name = nullptr;
};

CommandResult ok(Bytes data = {});
CommandResult failed(std::uint8_t detailCode);

// Reads the fields of a request in order. Running short, or leaving bytes
// over at `end`, means the frame does not fit its command.
class FieldReader {
 public:
  struct Misfit {};

  explicit FieldReader(ByteView fields) : fields_(fields) {}
  std::uint8_t byte();
  ByteView take(std::size_t n);
  ByteView rest();
  // The next n bytes, left unread; empty when fewer remain.
  ByteView peek(std::size_t n) const {
    return remaining() < n ? ByteView{} : fields_.subspan(at_, n);
  }
  std::size_t remaining() const { return fields_.size() - at_; }
  void end() const;

 private:
  ByteView fields_;
  std::size_t at_ = 0;
};

class VirtualReader;
using Handler = CommandResult (*)(VirtualReader&, const CommandFrame&, FieldReader&);

struct CommandEntry {
  std::uint8_t code;
  const char* name;  // the library function that sends it
  Handler handler;
  // The library sends this command with a LEN one greater than the bytes
  // that follow it; the frame's own length is then the truth.
  bool lenMayCountOneOver = false;
};

// The handlers of each family, defined beside them.
std::span<const CommandEntry> readerCommandTable();
std::span<const CommandEntry> typeACommandTable();
std::span<const CommandEntry> classicCommandTable();
std::span<const CommandEntry> ultralightCommandTable();
std::span<const CommandEntry> typeBCommandTable();
std::span<const CommandEntry> transparent14443CommandTable();
std::span<const CommandEntry> iso15693CommandTable();

class VirtualReader {
 public:
  struct FrameExchange {
    bool answered = false;  // false: the frame was for another address
    Bytes reply;
    std::string name;          // of the command, for the trace
    std::uint8_t command = 0;  // its code, when the frame was well formed
    std::uint8_t status = 0;
  };

  VirtualReader();

  ReaderState state;
  Field field;
  SignalLog led;
  SignalLog buzzer;
  // Receives a line for each event worth tracing besides the frames.
  std::function<void(const std::string&)> onEvent;

  FrameExchange exchange(ByteView frame);
  static const char* commandName(std::uint8_t code);
  // The code of the command the library function `name` sends.
  static std::optional<std::uint8_t> commandCodeOf(std::string_view name);

  void event(const std::string& text) const {
    if (onEvent) onEvent(text);
  }
};

}  // namespace vexa::virtual_reader
