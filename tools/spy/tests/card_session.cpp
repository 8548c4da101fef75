/*
 * Drives the vexa library through the calls an application makes against the virtual reader:
 * reader version and serial, MIFARE request, anticollision and select, a read of the greeting
 * block, a write and read-back of a scratch block, halt, and an ISO/IEC 15693 inventory. Each
 * mismatch is recorded and the session goes on, so one run reports every failing call.
 */
#include "card_session.h"

#include <array>
#include <cstring>

#include "vexa.h"

namespace vexa::test {
namespace {

constexpr unsigned char kIdleCards = VEXA_MF_REQUEST_IDLE;
constexpr unsigned char kKeyA = 0;
constexpr unsigned char kGreetingBlock = 1;
constexpr unsigned char kScratchBlock = 2;
constexpr unsigned char kOneBlock = 1;
constexpr std::size_t kBlockSize = 16;
constexpr std::size_t kKeySize = 6;
constexpr std::size_t kSerialSize = 4;
// Sixteen characters make one block; the comparison below leaves out the terminating zero.
constexpr char kGreeting[] = "Hello from vexa!";
// What MF_Read returns when the exchange failed: the fill's status byte.
constexpr int kFailedWriteStatus = 1;

using Block = std::array<unsigned char, kBlockSize>;
using Key = std::array<unsigned char, kKeySize>;

// Six 0xFF bytes, the key that every read and write here authenticates with.
Key defaultKey() {
  Key key;
  key.fill(0xFF);
  return key;
}

// For MF_Halt returning 5 where 0 is wanted, it adds "MF_Halt returned 5, not 0".
void expect(std::vector<std::string>& problems, const char* call, int result, int wanted) {
  if (result != wanted) {
    problems.push_back(std::string(call) + " returned " + std::to_string(result) + ", not " +
                       std::to_string(wanted));
  }
}

}  // namespace

std::vector<std::string> runCardSession() {
  std::vector<std::string> problems;
  unsigned char version[256] = {};
  expect(problems, "GetVersionNum", GetVersionNum(version), VEXA_RESULT_OK);
  unsigned char serialNumber[9] = {};
  expect(problems, "GetSerNum", GetSerNum(serialNumber), VEXA_RESULT_OK);

  unsigned char answer[2] = {};
  expect(problems, "MF_Request", MF_Request(kIdleCards, answer), VEXA_RESULT_OK);
  unsigned char serial[kSerialSize] = {};
  unsigned char info[1] = {};
  expect(problems, "MF_Anticoll", MF_Anticoll(serial, info), VEXA_RESULT_OK);
  expect(problems, "MF_Select", MF_Select(serial), VEXA_RESULT_OK);

  Key key = defaultKey();
  Block block{};
  expect(problems, "MF_Read", MF_Read(kKeyA, kGreetingBlock, kOneBlock, key.data(), block.data()),
         VEXA_RESULT_OK);
  if (std::memcmp(block.data(), kGreeting, kBlockSize) != 0) {
    problems.push_back("MF_Read: block 1 does not hold the greeting");
  }
  Block written{};
  // Gives bytes 0x00, 0x11, ... 0xFF (15 * 17 = 255), a pattern unlike both the greeting and a
  // zeroed block, so a write that did not happen shows up.
  for (std::size_t i = 0; i < kBlockSize; ++i) written[i] = static_cast<unsigned char>(i * 17);
  // The key is reset before each MF call, so every call starts from the same key whatever an
  // earlier call left in the buffer.
  key = defaultKey();
  Block sent = written;  // the library may hand the card's serial number back in it
  expect(problems, "MF_Write", MF_Write(kKeyA, kScratchBlock, kOneBlock, key.data(), sent.data()),
         VEXA_RESULT_OK);
  key = defaultKey();
  Block readBack{};
  expect(problems, "MF_Read", MF_Read(kKeyA, kScratchBlock, kOneBlock, key.data(), readBack.data()),
         VEXA_RESULT_OK);
  // Compares with the untouched copy, not with sent.
  if (readBack != written) problems.push_back("MF_Read: block 2 does not hold what was written");
  expect(problems, "MF_Halt", MF_Halt(), VEXA_RESULT_OK);

  unsigned char cardCount = 0;
  unsigned char records[240] = {};
  expect(problems, "ISO15693_Inventory", ISO15693_Inventory(&cardCount, records), VEXA_RESULT_OK);
  // The built-in field must yield exactly one tag.
  if (cardCount != 1) problems.push_back("ISO15693_Inventory: not one tag");
  return problems;
}

std::vector<std::string> runFailedWriteSession() {
  std::vector<std::string> problems;
  unsigned char serialNumber[9] = {};
  // Each call has its own failure code: no reply, no ISO 15693 reply, and MF_Read's status byte.
  expect(problems, "GetSerNum", GetSerNum(serialNumber), VEXA_RESULT_NO_REPLY);
  unsigned char cardCount = 0;
  unsigned char records[240] = {};
  expect(problems, "ISO15693_Inventory", ISO15693_Inventory(&cardCount, records),
         VEXA_RESULT_NO_REPLY_ISO15693);
  Key key = defaultKey();
  Block block{};
  expect(problems, "MF_Read", MF_Read(kKeyA, kGreetingBlock, kOneBlock, key.data(), block.data()),
         kFailedWriteStatus);
  return problems;
}

}  // namespace vexa::test
