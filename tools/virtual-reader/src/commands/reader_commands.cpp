// Commands for the reader itself: address, speed, serial number, user
// information, version, LED and buzzer.
#include <algorithm>
#include <string>

#include "reader/command_codes.h"
#include "reader/virtual_reader.h"

namespace vexa::virtual_reader {
namespace {

// This is the one-byte reply of commands with nothing else to report: setting the serial number,
// the LED and the buzzer.
constexpr std::uint8_t kAcknowledge = 0x00;
// Speed codes: 9600, 19200, 38400, 57600 and 115200 baud.
constexpr std::uint8_t kHighestSpeedCode = 0x04;
// GetVersionNum's reply carries at most 126 data bytes: the text and a NUL.
constexpr std::size_t kMaxVersionText = 125;
// The duration byte counts units of 10 ms, so a duration of 5 is described as 50 ms.
constexpr int kSignalUnitMs = 10;

// Any byte value is taken as the address and echoed back.
CommandResult setAddress(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  const std::uint8_t address = f.byte();
  f.end();
  r.state.address = address;
  return ok({address});
}

CommandResult setBaudRate(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  const std::uint8_t code = f.byte();
  f.end();
  // Only codes 0 through 4 are stored. A higher code fails before the state changes, so the stored
  // speed code always stays in that range.
  if (code > kHighestSpeedCode) return failed(detail::kBadParameter);
  r.state.speedCode = code;
  return ok({code});
}

CommandResult setSerial(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  const ByteView serial = f.take(ReaderState::kSerialSize);
  f.end();
  std::copy(serial.begin(), serial.end(), r.state.serialNumber.begin());
  return ok({kAcknowledge});
}

CommandResult getSerial(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  f.end();
  // The reply is the reader's address byte followed by the serial number.
  Bytes data{r.state.address};
  append(data, r.state.serialNumber);
  return ok(std::move(data));
}

CommandResult writeUserInfo(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  const std::size_t offset = f.byte();
  const std::size_t count = f.byte();
  const ByteView data = f.take(count);
  f.end();
  // Offset and count are single bytes, so their sum cannot overflow. A range past the user
  // information area fails before any byte is copied. A count of 0 copies nothing and succeeds at
  // any offset up to kUserInfoSize.
  if (offset + count > ReaderState::kUserInfoSize) return failed(detail::kBadParameter);
  std::copy(data.begin(), data.end(),
            r.state.userInfo.begin() + static_cast<std::ptrdiff_t>(offset));
  // The reply carries no data.
  return ok();
}

CommandResult getVersion(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  f.end();
  const std::string text =
      std::string(::vexa::virtual_reader::kVersionMarker) + " " + r.state.version;
  // The text is cut to 125 bytes so that it fits with its NUL. A 130-character text keeps its
  // first 125 characters.
  Bytes data(text.begin(),
             text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), kMaxVersionText)));
  data.push_back('\0');
  return ok(std::move(data));
}

// With repeats 3 and duration 20, this gives "LED: 3 x 200 ms".
std::string describe(const char* what, const SignalRequest& s) {
  return std::string(what) + ": " + std::to_string(s.repeats) + " x " +
         std::to_string(s.durationUnits * kSignalUnitMs) + " ms";
}

// The frame carries the duration byte first, then the repeat count.
SignalRequest readSignal(FieldReader& f) {
  SignalRequest s{};
  s.durationUnits = f.byte();
  s.repeats = f.byte();
  f.end();
  return s;
}

CommandResult controlLed(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  const SignalRequest s = readSignal(f);
  // The number of requests and the last one are kept on the reader, and each is also logged as an
  // event.
  ++r.led.count;
  r.led.last = s;
  r.event(describe("LED", s));
  return ok({kAcknowledge});
}

CommandResult controlBuzzer(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  const SignalRequest s = readSignal(f);
  ++r.buzzer.count;
  r.buzzer.last = s;
  r.event(describe("buzzer", s));
  return ok({kAcknowledge});
}

// Each entry pairs a command code with its library name and handler, and readerCommandTable hands
// the list out.
constexpr CommandEntry kTable[] = {
    {cmd::kSetAddress, "SetDeviceAddress", setAddress},
    {cmd::kSetBaudRate, "SetBandrate", setBaudRate},
    {cmd::kSetSerial, "SetSerNum", setSerial},
    {cmd::kGetSerial, "GetSerNum", getSerial},
    {cmd::kWriteUserInfo, "ISO15693_WriteUserInfo", writeUserInfo},
    {cmd::kGetVersion, "GetVersionNum", getVersion},
    {cmd::kControlLed, "ControlLED", controlLed},
    {cmd::kControlBuzzer, "ControlBuzzer", controlBuzzer},
};

}  // namespace

std::span<const CommandEntry> readerCommandTable() { return kTable; }

}  // namespace vexa::virtual_reader
