// The reader's own commands, and what the tool says about the library.
#include <array>
#include <string>

#include "commands/commands.h"
#include "table.h"
#include "vexa.h"

namespace vexa::cli {
namespace {

// LED and buzzer durations go to the reader as a count of 10 ms units in one byte, so the longest
// is 255 × 10 = 2550 ms.
constexpr int kSignalUnitMs = 10;
constexpr int kMostSignalMs = UINT8_MAX * kSignalUnitMs;
constexpr int kMostRepeats = UINT8_MAX;
constexpr int kDefaultSignalMs = 100;
constexpr std::size_t kReaderSerialSize = 8;
// Serial reply layout: byte 0 is the reader's address and bytes 1 to 8 are its 8-byte serial.
constexpr std::size_t kSerialReplySize = 9;  // the reader's address, then its serial
// The version loop reads at most 126 characters of this buffer and stops at the first zero.
constexpr std::size_t kVersionBufferSize = 127;
// One write may carry at most 248 bytes, and offset plus length must stay within the 256-byte
// area.
constexpr int kMostUserInfo = 248;
constexpr int kUserInfoSize = 256;  // the reader's user information area
constexpr std::string_view kSpeedCodePrefix = "code:";

#if defined(_WIN32) && !defined(_WIN64)
constexpr const char* kCallingConvention = "__stdcall";
#elif defined(_WIN32)
constexpr const char* kCallingConvention = "the x64 convention (__stdcall is ignored)";
#else
constexpr const char* kCallingConvention = "the platform's C convention";
#endif

struct SpeedCode {
  long baud;
  std::uint8_t code;
};
// Pairs each supported baud rate with the code byte the reader takes for it.
constexpr SpeedCode kSpeeds[] = {
    {9600, 0x00}, {19200, 0x01}, {38400, 0x02}, {57600, 0x03}, {115200, 0x04},
};

// Reverse lookup of the table: a raw code outside it, such as code:0x07, has no baud and yields
// nothing.
std::optional<long> baudOf(std::uint8_t code) {
  for (const SpeedCode& s : kSpeeds) {
    if (s.code == code) return s.baud;
  }
  return std::nullopt;
}

// A speed in baud, or "code:N" for any code byte.
std::uint8_t parseSpeed(const std::string& text) {
  // After "code:", any byte is accepted, even one the table does not list.
  if (text.starts_with(kSpeedCodePrefix))
    return parseByte(text.substr(kSpeedCodePrefix.size()), "speed code");
  // The list of known speeds is built as the loop goes. It is only used after no entry matched,
  // and by then it holds every rate: "9600, 19200, 38400, 57600, 115200".
  std::string known;
  for (const SpeedCode& s : kSpeeds) {
    if (text == std::to_string(s.baud)) return s.code;
    known += (known.empty() ? "" : ", ") + std::to_string(s.baud);
  }
  throw UsageError("speed '" + text + "' is not one of " + known + " (or code:N for a raw code)");
}

// Builds "9600|19200|38400|57600|115200|code:N", shown as the BAUD argument's type name.
std::string speedChoices() {
  std::string names;
  for (const SpeedCode& s : kSpeeds) names += std::to_string(s.baud) + "|";
  return names + std::string(kSpeedCodePrefix) + "N";
}

struct LibraryInfo {
  // The GetRecData result code, with its meaning text from the tool's table of meanings.
  int recData;
  std::string recDataMeaning;
};

json libraryJson(const LibraryInfo& i) {
  return {{"header_version", VEXA_VERSION_STRING},
          {"calling_convention", kCallingConvention},
          {"functions", kFunctionCount},
          {"GetRecData", {{"code", i.recData}, {"meaning", i.recDataMeaning}}}};
}

void renderLibrary(const LibraryInfo& i, std::ostream& out) {
  printFields(out, {{"vexa.h version", VEXA_VERSION_STRING},
                    {"calling convention", kCallingConvention},
                    {"functions", std::to_string(kFunctionCount)},
                    {"GetRecData", std::to_string(i.recData) + " (" + i.recDataMeaning + ")"}});
}

struct ReaderSerial {
  std::uint8_t address;
  Bytes serial;
};

json serialJson(const ReaderSerial& s) {
  return {{"address", s.address}, {"serial", hex(s.serial)}, {"text", printable(s.serial)}};
}

void renderSerial(const ReaderSerial& s, std::ostream& out) {
  printFields(out, {{"serial number", spacedHex(s.serial) + "  " + printable(s.serial)},
                    {"reader address", hexByte(s.address)}});
}

// The buffer starts zeroed. The loop stops at the first zero or before the last byte, so a reply
// with no terminator still gives at most 126 characters.
Output version(Invocation& inv) {
  std::array<std::uint8_t, kVersionBufferSize> text{};
  inv.require<Fn::GetVersionNum>(text.data());
  std::string version;
  for (std::size_t i = 0; i + 1 < text.size() && text[i] != 0; ++i)
    version.push_back(static_cast<char>(text[i]));
  return output<std::string>(
      version,
      [](const std::string& v) -> json {
        return {{"version", v}};
      },
      [](const std::string& v, std::ostream& out) { out << v << '\n'; });
}

Output serial(Invocation& inv) {
  std::array<std::uint8_t, kSerialReplySize> reply{};
  inv.require<Fn::GetSerNum>(reply.data());
  // The first reply byte is the address; the remaining eight are the serial.
  return output(ReaderSerial{reply[0], Bytes(reply.begin() + 1, reply.end())}, serialJson,
                renderSerial);
}

// One instance is shared by all reader commands. Its single yes field backs every confirmation
// flag, and ms and times back both led and buzzer.
struct ReaderValues {
  std::string newSerial;
  int ms = kDefaultSignalMs;
  int times = 1;
  int offset = 0;
  std::string data;
  int address = 0;
  std::string speed;
  bool yes = false;
};

// Rejects durations that are not whole units, so 250 ms becomes 25 units and 255 ms is refused.
// The byte casts rely on the bounds given to addNumber, which keep ms within 2550 and times within
// 255.
Output signal(Invocation& inv, const ReaderValues& v, bool led) {
  if (v.ms % kSignalUnitMs != 0) {
    throw UsageError("duration " + std::to_string(v.ms) + " ms is not a multiple of " +
                     std::to_string(kSignalUnitMs) + " ms");
  }
  const auto units = static_cast<std::uint8_t>(v.ms / kSignalUnitMs);
  const auto times = static_cast<std::uint8_t>(v.times);
  std::uint8_t reply = 0;
  if (led) {
    inv.require<Fn::ControlLED>(units, times, &reply);
  } else {
    inv.require<Fn::ControlBuzzer>(units, times, &reply);
  }
  return message(std::string(led ? "LED" : "buzzer") + ": " + std::to_string(v.times) + " x " +
                     std::to_string(v.ms) + " ms",
                 {{"on_ms", v.ms}, {"times", v.times}, {"reply", reply}});
}

}  // namespace

void addReaderCommands(CommandTree& tree) {
  CLI::App& root = tree.root();
  tree.command(&root, "library", "the library the tool runs on", [](Invocation& inv) {
    // Called on the library directly rather than through require; the result is recorded so that
    // throwLast can report it, and only 0 counts as success.
    const int r = inv.library().GetRecData(0);
    inv.record(Fn::GetRecData, r);
    if (r != 0) inv.throwLast();
    return output(LibraryInfo{r, inv.meanings().result(Fn::GetRecData, r)}, libraryJson,
                  renderLibrary);
  });

  auto& v = tree.values<ReaderValues>();
  CLI::App* g = tree.group(&root, "reader", "the reader itself");
  tree.command(g, "version", "the reader's version", version);
  auto* serialCmd = tree.command(g, "serial", "the reader's serial number; with NEW, set it",
                                 [&v](Invocation& inv) {
                                   // Without NEW this only reads the serial; with NEW it asks for
                                   // confirmation before parsing and writing.
                                   if (v.newSerial.empty()) return serial(inv);
                                   requireConfirmation(v.yes, "setting the reader's serial number");
                                   const Bytes s = parseHex(v.newSerial, "serial number");
                                   std::uint8_t reply = 0;
                                   inv.require<Fn::SetSerNum>(s.data(), &reply);
                                   return message("serial number set to " + spacedHex(s),
                                                  {{"serial", hex(s)}, {"reply", reply}});
                                 });
  addHex(serialCmd, "NEW", v.newSerial, "the new serial number", kReaderSerialSize,
         "serial number");
  addConfirmation(serialCmd, v.yes, "set the serial number");

  // Registers led and buzzer with the same handler, told apart by the led value each lambda
  // captures by copy.
  for (const bool led : {true, false}) {
    auto* c = tree.command(g, led ? "led" : "buzzer", led ? "flash the LED" : "sound the buzzer",
                           [&v, led](Invocation& inv) { return signal(inv, v, led); });
    addNumber(c, "--ms", v.ms, kSignalUnitMs, kMostSignalMs,
              "how long each time, in ms (in steps of 10)")
        ->capture_default_str();
    addNumber(c, "--times", v.times, 1, kMostRepeats, "how many times")->capture_default_str();
  }

  auto* info =
      tree.command(g, "userinfo", "write user information into the reader", [&v](Invocation& inv) {
        const Bytes data = parseHex(v.data, "user information");
        // Length must be 1 to 248 bytes. The range check below then allows offset 8 with 248
        // bytes, which ends at exactly 256, but refuses offset 200 with 60 bytes, which ends at
        // 260.
        if (data.empty() || data.size() > static_cast<std::size_t>(kMostUserInfo)) {
          throw UsageError("user information must be 1 to " + std::to_string(kMostUserInfo) +
                           " bytes, got " + std::to_string(data.size()));
        }
        // offset is held to 0 to 255 by its option bounds, so adding it to the unsigned size
        // cannot go negative.
        if (v.offset + data.size() > static_cast<std::size_t>(kUserInfoSize)) {
          throw UsageError("offset " + std::to_string(v.offset) + " and " +
                           std::to_string(data.size()) + " bytes run past the reader's " +
                           std::to_string(kUserInfoSize) + "-byte user information");
        }
        inv.require<Fn::ISO15693_WriteUserInfo>(static_cast<std::uint8_t>(v.offset),
                                                static_cast<int>(data.size()), data.data());
        return message(std::to_string(data.size()) +
                           " bytes of user information written at offset " +
                           std::to_string(v.offset),
                       {{"offset", v.offset}, {"data", hex(data)}});
      });
  addNumber(info, "OFFSET", v.offset, 0, UINT8_MAX,
            "where in the reader's user information to write")
      ->required();
  addHex(info, "DATA", v.data, "the bytes")->required();

  auto* address = tree.command(g, "address", "set the reader's bus address", [&v](Invocation& inv) {
    // Confirmation comes before the command is sent, because afterwards the reader answers only at
    // the new address.
    requireConfirmation(v.yes, "changing the reader's address (it then answers only to that one)");
    std::uint8_t reply = 0;
    inv.require<Fn::SetDeviceAddress>(static_cast<std::uint8_t>(v.address), &reply);
    return message("reader address set to " + hexByte(static_cast<std::uint8_t>(v.address)),
                   {{"address", v.address}, {"reply", reply}});
  });
  addNumber(address, "ADDRESS", v.address, 0, UINT8_MAX, "the new address")->required();
  addConfirmation(address, v.yes, "change the address");

  auto* speed =
      tree.command(g, "speed", "set the reader's serial-line speed", [&v](Invocation& inv) {
        // The speed is parsed before confirmation is asked, so an unknown speed is refused without
        // a prompt.
        const std::uint8_t code = parseSpeed(v.speed);
        requireConfirmation(v.yes,
                            "changing the reader's speed (it then answers only at that speed)");
        std::uint8_t reply = 0;
        inv.require<Fn::SetBandrate>(code, &reply);
        // For a raw code outside the table, the message says "code" and the JSON has no baud
        // field.
        const auto baud = baudOf(code);
        json fields = {{"code", code}};
        if (baud) fields["baud"] = *baud;
        fields["reply"] = reply;
        return message("serial-line speed set to " +
                           (baud ? std::to_string(*baud) + " baud" : std::string("code")) +
                           " (code " + hexByte(code) + ")",
                       std::move(fields));
      });
  speed->add_option("BAUD", v.speed, "the speed in baud, or code:N for a raw code byte")
      ->required()
      ->type_name(speedChoices())
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            try {
              parseSpeed(text);
            } catch (const UsageError& e) {
              return e.what();
            }
            return {};
          },
          ""));
  addConfirmation(speed, v.yes, "change the speed");
}

}  // namespace vexa::cli
