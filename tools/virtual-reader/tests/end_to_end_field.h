// The end-to-end test's field file, the settings it runs the virtual
// reader with, the codes and identities it expects, and its working
// directory.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "vexa.h"

namespace vexa::virtual_reader::testing {

namespace fs = std::filesystem;

// The tests set these variables for the virtual reader: the field file path, persistence and the
// trace. setEnvironment removes a variable when given an empty value.
constexpr const char* kFieldVariable = "VEXA_SIM_FIELD";
constexpr const char* kPersistVariable = "VEXA_SIM_PERSIST";
constexpr const char* kTraceVariable = "VEXA_SIM_TRACE";
// These are argument prefixes that main looks for, as in "--vr-child=persist-read". The parent
// passes them to a child.
constexpr const char* kChildFlag = "--vr-child=";
constexpr const char* kDirFlag = "--vr-dir=";

constexpr unsigned char kKeyA = 0x00;
constexpr unsigned char kAddressed = VEXA_ISO15693_FLAGS_ADDRESSED;
// Size of the buffer used when reading a reply straight from the transport.
constexpr int kReplyBuffer = 248;
// When a library call returns kStatusFailed, the tests expect the card's error code, such as
// kAuthFailed or kIsoBlockLocked, in the first byte of the caller's data buffer.
constexpr int kStatusFailed = 1;
constexpr unsigned char kAuthFailed = 0x82;
constexpr unsigned char kIsoBlockLocked = 0x12;
constexpr unsigned char kChecksumError = 0x02;

// MF_Read writes the card serial back over the key buffer, so the tests copy this key in again
// before each call.
const unsigned char kTransportKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// These identities match the cards in kFieldFile below.
const unsigned char kClassicUid[4] = {0x11, 0x22, 0x33, 0x44};
const unsigned char kUltralightUid[7] = {0x04, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76};
const unsigned char kCpuUid[4] = {0x08, 0x55, 0x66, 0x77};
const unsigned char kPupi[4] = {0xB1, 0xB2, 0xB3, 0xB4};
const unsigned char kSelectApp[11] = {0x00, 0xA4, 0x04, 0x00, 0x06, 0xF0,
                                      0x76, 0x65, 0x78, 0x61, 0x01};

// Three vicinity tags among the other cards.
constexpr const char* kFieldFile = R"({
  "cards": [
    {"type": "mifare-classic-1k", "uid": "11223344",
     "blocks": {"1": "48656C6C6F2066726F6D207665786121"}},
    {"type": "ultralight", "uid": "04717273747576"},
    {"type": "iso14443-4a", "uid": "08556677", "aid": "F07665786101",
     "file": "0102030405060708"},
    {"type": "iso14443b", "pupi": "B1B2B3B4", "protocolInfo": "008171",
     "idSerial": "0123456789ABCDEF", "aid": "F07665786101", "file": "AABBCCDD"},
    {"type": "iso15693", "uid": "E004010000000001", "dsfid": 1},
    {"type": "iso15693", "uid": "E004010000000002", "dsfid": 2},
    {"type": "iso15693", "uid": "E004010000000003", "dsfid": 3}
  ]
})";

// Set by main: in a child from --vr-dir, in the parent to a new temporary directory.
inline std::string& workDir() {
  static std::string dir;
  return dir;
}

// A file that cannot be opened yields no characters, so it reads as an empty string.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace vexa::virtual_reader::testing
