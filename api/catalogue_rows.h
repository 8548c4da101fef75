// The catalogue of the library's exports as constexpr rows: api/functions.def,
// api/exchanges.def and api/results.def, read once by api/catalogue.py.
// Written by `python3 api/catalogue.py cpp --write api/catalogue_rows.h`; a test
// fails when this file differs. Edit the catalogue, not this.
// clang-format off
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vexa::catalogue {

// Says how each parameter is passed and whether it has a size. kByte and kInt are passed by value
// (unsigned char and int in VEXA_CATALOGUE_SIGNATURES) and always carry Size{}. kIn, kOut and
// kInOut are byte pointers whose Size gives the span of the buffer. kIn is the only pointer kind
// declared const in the signatures.
enum class Kind : std::uint8_t { kByte, kInt, kIn, kOut, kInOut };
// The result when the reply comes from another address or the exchange fails.
enum class Foreign : std::uint8_t {
  // Each Function row picks one of these in its foreign column. GetRecData is the only row with
  // kNone, matching its kNoCommand. ISO15693_GetSysInfo and ISO15693_Inventory are the only rows
  // with kNoReplyIso15693.
  kNoReply,          // VEXA_RESULT_NO_REPLY
  kNoReplyIso15693,  // VEXA_RESULT_NO_REPLY_ISO15693
  kStatus,           // the foreign reply's status byte, sign-extended (1 after a failed exchange)
  kNone,             // the function makes no exchange
};
// A size: none (byte and int), n bytes, at most n, n times a parameter, a
// parameter (n is 1), or the larger of a parameter and n.
enum class SizeKind : std::uint8_t { kNone, kFixed, kAtMost, kTimes, kParam, kMax };
// kParam copies bytes from parameter `param`. kConstant sends Field::value and has param
// kNoParameter, as in ISO15693_Inventory's three bytes and UL_HLWrite's pageCount. kChosen also
// names a parameter; the only row that uses it is MF_Request's single request byte.
enum class Source : std::uint8_t { kParam, kConstant, kChosen };
// statuses: returned in place of every reader status but 0; reply: also
// returned for a reply that does not answer the request.
enum class Role : std::uint8_t { kStatuses, kReply };

// Parameter positions start at 0, so -1 never names one. It fills Size::param, Condition::param,
// Function::detail and Function::lenParam when nothing is referenced. It is also what indexOf
// returns on a miss.
inline constexpr int kNoParameter = -1;
// Marks a function that sends no request at all. GetRecData is the only row that uses it.
inline constexpr int kNoCommand = -1;
// INT_MIN is widened so it fits Refusal::lowest. A refusal whose lowest is kIntMin bounds its int
// parameter from above only. For example, MF_Restore's count is accepted at -5 or 248 and refused
// at 249.
inline constexpr std::int64_t kIntMin = INT_MIN;

// How many bytes a buffer parameter or request field spans. Worked cases from the rows: {kFixed,
// 4} is 4 bytes. {kTimes, 16, 2} is 16 times parameter 2, so MF_Read with blockCount 3 spans 48
// bytes. {kParam, 1, 1} is the value of parameter 1. {kMax, 126, 1} is the larger of parameter 1
// and 126, so count 200 gives 200 and count 10 gives 126.
struct Size {
  SizeKind kind = SizeKind::kNone;
  // Read according to kind: a byte count for kFixed and kAtMost, a multiplier for kTimes, a floor
  // for kMax, and 1 for kParam.
  int n = 0;
  int param = kNoParameter;  // the parameter it depends on, by position
};
// One C parameter, listed in signature order. Its index in Function::params is the position that
// every `param` field in Size, Condition, Refusal, Overwrite and Field refers to.
struct Param {
  std::string_view name;
  Kind kind;
  Size size;
  // True for the three pointer kinds. Only these have a Size other than Size{}.
  constexpr bool isBuffer() const { return kind == Kind::kIn || kind == Kind::kOut || kind == Kind::kInOut; }
  // Marks buffers whose incoming bytes are read from the caller. kOut is excluded because the
  // caller's bytes there are only written.
  constexpr bool isInput() const { return kind == Kind::kIn || kind == Kind::kInOut; }
};
// Where a refusal's range holds, or a request field is sent: always
// (param kNoParameter), or when parameter `param` compares equal (or
// unequal) with `value`.
struct Condition {
  int param = kNoParameter;
  bool equal = true;
  int value = 0;
  // A default Condition{} has param kNoParameter, so equal and value are ignored and the rule
  // always holds.
  constexpr bool always() const { return param == kNoParameter; }
};
// A value of `param` outside lowest..highest returns `result`, sending nothing.
struct Refusal {
  // Position of the checked parameter in Function::params. Function::refusal indexes params with
  // it unchecked, so it must be a valid position.
  int param;
  // lowest and highest are inclusive and widened to int64 so kIntMin can be stored. A byte
  // parameter with range 1..255 is refused only at 0.
  std::int64_t lowest;
  std::int64_t highest;
  // The number returned, looked up in kResultCodes. The rows use 10 (BAD_ARGUMENT) and 1
  // (ZERO_ARGUMENT).
  int result;
  Condition when;
};
// Bytes first..last of caller input `param` that reply data may replace.
struct Overwrite {
  int param;
  int first;
  int last;
};
// One part of the request after the command code.
struct Field {
  std::string_view name;
  Source source;
  int param;  // the parameter it comes from (kParam, kChosen)
  Size size;  // kFixed, kTimes or kParam
  // Only kConstant fields read this. Every other row leaves it at 0.
  int value;  // a constant's byte
  // A field whose condition fails is left out, so the request shrinks. ISO15693_Read sends 3 bytes
  // instead of 11 unless flags equals 34.
  Condition when;
};
// A result whose meaning from this function is its own.
struct Special {
  // The number this function returns. It is matched by special() and, for kStatuses rows, returned
  // by resultOfStatusOne.
  int result;
  std::string_view name;  // VEXA_RESULT_<name>
  // Only kStatuses rows affect resultOfStatusOne. kReply rows, such as ISO15693_GetSysInfo's 5,
  // are found only through special().
  Role role;
  std::string_view meaning;
};
// One entry of the library's shared result table. The name is the suffix of a VEXA_RESULT_
// constant, and Special rows reuse these names.
struct ResultCode {
  int number;
  std::string_view name;  // VEXA_RESULT_<name>
  std::string_view text;
};
// One exported function, made by joining the rows in namespace rows. All spans point into those
// constexpr arrays, so a Function can be copied freely while the data stays static. An empty {}
// span means the function has none of that kind.
struct Function {
  // Starts at 1 and, in every row of kFunctions, equals the Fn enumerator's value plus one.
  int ordinal;
  std::string_view name;
  // In every row this is four times the number of params. For example, MF_Read has 5 params and
  // 20, and MF_Halt has none and 0.
  int argBytes;
  // A grouping label. The rows use link, typea, reader, typeb, classic, iso15693 and ultralight.
  std::string_view family;
  Foreign foreign;
  // Example: MF_Request has detail 1, which is answer. MF_Anticoll has 0, which is serial.
  int detail;  // the parameter whose [0] receives D[0] on status 1, or kNoParameter
  // Text form of overwrites, empty when overwrites is empty. MF_Write's rows {3,0,3} and {4,0,0}
  // read "key[0..3], data[0]".
  std::string_view overwritesText;
  std::span<const Overwrite> overwrites;
  std::span<const Refusal> refusals;
  std::span<const Param> params;
  // Not a unique key: 0x0D is shared by TypeB_TransCOS and MF_TypeATransCOSCmd. Look functions up
  // by Fn or name instead.
  int command;  // the command code, or kNoCommand
  // LEN: 1 + the request's bytes when lenParam is kNoParameter, else the low
  // byte of the int parameter's value plus lenAbove.
  int lenParam;
  // Worked cases. MF_Restore has lenParam 1 and lenAbove 3, so count 5 gives LEN 8. MF_Read has
  // lenParam kNoParameter and a request of 1+1+1+6 = 9 bytes, so LEN is 10. Rows that use
  // kNoParameter leave lenAbove at 0.
  int lenAbove;
  // Empty for functions that send only the command code, such as MF_Anticoll, MF_Halt and
  // GetSerNum.
  std::span<const Field> request;
  std::span<const Special> specials;

  // A linear scan that returns the first matching position, so a duplicated name would resolve to
  // its first occurrence. MF_Read gives indexOf("key") = 3 and indexOf("uid") = kNoParameter.
  constexpr int indexOf(std::string_view param) const {
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (params[i].name == param) return static_cast<int>(i);
    }
    return kNoParameter;
  }
  // The result this function gives for the reader's status 1.
  constexpr int resultOfStatusOne() const {
    // The first kStatuses special wins. MF_Request's row (4, REQUEST_FAILED) is the only one in
    // the table, so MF_Request yields 4 and every other function yields the fallback 1.
    for (const Special& s : specials) {
      if (s.role == Role::kStatuses) return s.result;
    }
    return 1;
  }
  // Returns the first special with that result number, or nullptr. For ISO15693_Inventory,
  // special(5) finds the NO_REPLY row and special(4) returns nullptr.
  constexpr const Special* special(int result) const {
    for (const Special& s : specials) {
      if (s.result == result) return &s;
    }
    return nullptr;
  }
  // The refusal of `param` whose condition holds when the parameter it
  // names has `otherValue` (an unconditional one holds always).
  constexpr const Refusal* refusal(std::string_view param, int otherValue = 0) const {
    for (const Refusal& r : refusals) {
      if (params[static_cast<std::size_t>(r.param)].name != param) continue;
      // (otherValue == value) == equal holds when equality matches the wanted sense. With value 34
      // and equal false, otherValue 0 gives false == false, which is true.
      if (r.when.always() || (otherValue == r.when.value) == r.when.equal) return &r;
    }
    return nullptr;
  }
  // Answers whether any refusal of this function returns `result`. ISO15693_Read and ISO15693_Lock
  // refuse with 1; every other refusing function uses 10.
  constexpr bool refusesWith(int result) const {
    for (const Refusal& r : refusals) {
      if (r.result == result) return true;
    }
    return false;
  }
};

// The enumerator order must match the row order of kFunctions, because function() indexes the
// array by the enumerator's value. GetRecData is 0 and reaches the row with ordinal 1.
enum class Fn {
  GetRecData,
  MF_Request,
  MF_Anticoll,
  MF_Select,
  MF_Halt,
  SetDeviceAddress,
  SetBandrate,
  SetSerNum,
  TYPEB_SFZSNR,
  GetSerNum,
  ControlLED,
  ControlBuzzer,
  GetVersionNum,
  TypeB_Request,
  Type_B,
  MF_Restore,
  MF_Getsnr,
  ISO15693_WriteUserInfo,
  MF_Read,
  MF_Write,
  MF_InitValue,
  MF_Dec,
  MF_Inc,
  ISO15693_Read,
  ISO15693_Write,
  ISO15693_Lock,
  TypeB_TransCOS,
  MF_TypeATransCOSCmd,
  ISO15693_TransCOSCmd,
  ISO15693_GetSysInfo,
  ISO15693_GetMulSecurity,
  ISO15693_Inventory,
  ISO15693_StayQuiet,
  ISO15693_Select,
  ISO15693_ResetToReady,
  ISO15693_LockAFI,
  ISO15693_LockDSFID,
  ISO15693_WriteAFI,
  ISO15693_WriteDSFID,
  UL_HLRead,
  UL_HLWrite,
  UL_Request,
};
// Equals the number of Fn enumerators and the size of kFunctions. The array spells out its own 42
// rather than using this constant, so the two must be changed together.
inline constexpr std::size_t kFunctionCount = 42;

// The library's own result codes and their texts.
inline constexpr std::array<ResultCode, 6> kResultCodes = {{
    {0, "OK", "success"},
    {10, "BAD_ARGUMENT", "an argument is out of range; nothing was sent"},
    {1, "ZERO_ARGUMENT", "a zero argument was refused; nothing was sent"},
    {5, "NO_REPLY", "no reply from the reader (or the transport library is missing)"},
    {2, "NO_REPLY_ISO15693", "no reply from the reader (or the transport library is missing)"},
    {4, "REQUEST_FAILED", "no card answered the request (the reader gave a status other than 0)"},
}};

namespace rows {

// GetRecData takes one int and, having kNoCommand, no request and foreign kNone, sends nothing to
// the reader.
inline constexpr Param kGetRecDataParams[] = {
    {"reserved", Kind::kInt, Size{}},
};
// The mode byte is sent and the reply fills exactly two answer bytes.
inline constexpr Param kMF_RequestParams[] = {
    {"mode", Kind::kByte, Size{}},
    {"answer", Kind::kOut, Size{SizeKind::kFixed, 2, kNoParameter}},
};
// Mode must lie in 0..1. Because mode is a byte, any value from 2 to 255 returns 10 and nothing is
// sent.
inline constexpr Refusal kMF_RequestRefusals[] = {
    {0, 0, 1, 10, Condition{}},
};
// The single request byte is kChosen from parameter 0 (mode) and is always sent.
inline constexpr Field kMF_RequestRequest[] = {
    {"request", Source::kChosen, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
};
// With role kStatuses, resultOfStatusOne returns 4 for MF_Request instead of the default 1.
inline constexpr Special kMF_RequestSpecials[] = {
    {4, "REQUEST_FAILED", Role::kStatuses, "no card answered the request (the reader gave a status other than 0)"},
};
// MF_Anticoll has no request rows, so only its command code is sent. Its detail 0 points at
// serial.
inline constexpr Param kMF_AnticollParams[] = {
    {"serial", Kind::kOut, Size{SizeKind::kFixed, 4, kNoParameter}},
    {"info", Kind::kOut, Size{SizeKind::kFixed, 1, kNoParameter}},
};
// serial is both sent and rewritten, as kMF_SelectOverwrites shows.
inline constexpr Param kMF_SelectParams[] = {
    {"serial", Kind::kInOut, Size{SizeKind::kFixed, 4, kNoParameter}},
};
// The overwrite covers bytes 0..3, which is the whole 4-byte buffer, so the caller's serial may
// come back changed.
inline constexpr Overwrite kMF_SelectOverwrites[] = {
    {0, 0, 3},
};
inline constexpr Field kMF_SelectRequest[] = {
    {"serial", Source::kParam, 0, Size{SizeKind::kFixed, 4, kNoParameter}, 0, Condition{}},
};
// The reader-setting functions here each send one parameter and get one replyByte, which is their
// detail parameter 1.
inline constexpr Param kSetDeviceAddressParams[] = {
    {"address", Kind::kByte, Size{}},
    {"replyByte", Kind::kOut, Size{SizeKind::kFixed, 1, kNoParameter}},
};
inline constexpr Field kSetDeviceAddressRequest[] = {
    {"address", Source::kParam, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
};
inline constexpr Param kSetBandrateParams[] = {
    {"speedCode", Kind::kByte, Size{}},
    {"replyByte", Kind::kOut, Size{SizeKind::kFixed, 1, kNoParameter}},
};
inline constexpr Field kSetBandrateRequest[] = {
    {"speedCode", Source::kParam, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
};
// Unlike the two setters above, SetSerNum sends an 8-byte kIn buffer instead of a byte.
inline constexpr Param kSetSerNumParams[] = {
    {"serialNumber", Kind::kIn, Size{SizeKind::kFixed, 8, kNoParameter}},
    {"replyByte", Kind::kOut, Size{SizeKind::kFixed, 1, kNoParameter}},
};
inline constexpr Field kSetSerNumRequest[] = {
    {"serialNumber", Source::kParam, 0, Size{SizeKind::kFixed, 8, kNoParameter}, 0, Condition{}},
};
// Both bytes are sent in parameter order. detail 2 points at info, and serial receives 8 bytes.
inline constexpr Param kTYPEB_SFZSNRParams[] = {
    {"param1", Kind::kByte, Size{}},
    {"param2", Kind::kByte, Size{}},
    {"info", Kind::kOut, Size{SizeKind::kFixed, 1, kNoParameter}},
    {"serial", Kind::kOut, Size{SizeKind::kFixed, 8, kNoParameter}},
};
inline constexpr Field kTYPEB_SFZSNRRequest[] = {
    {"param1", Source::kParam, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"param2", Source::kParam, 1, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
};
// GetSerNum sends no fields and fills exactly 9 bytes.
inline constexpr Param kGetSerNumParams[] = {
    {"serialNumber", Kind::kOut, Size{SizeKind::kFixed, 9, kNoParameter}},
};
// ControlLED and ControlBuzzer below share this shape: two bytes sent in order, replyByte as
// detail 2.
inline constexpr Param kControlLEDParams[] = {
    {"param1", Kind::kByte, Size{}},
    {"param2", Kind::kByte, Size{}},
    {"replyByte", Kind::kOut, Size{SizeKind::kFixed, 1, kNoParameter}},
};
inline constexpr Field kControlLEDRequest[] = {
    {"param1", Source::kParam, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"param2", Source::kParam, 1, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
};
inline constexpr Param kControlBuzzerParams[] = {
    {"param1", Kind::kByte, Size{}},
    {"param2", Kind::kByte, Size{}},
    {"replyByte", Kind::kOut, Size{SizeKind::kFixed, 1, kNoParameter}},
};
inline constexpr Field kControlBuzzerRequest[] = {
    {"param1", Source::kParam, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"param2", Source::kParam, 1, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
};
// GetVersionNum, TypeB_Request and Type_B only bound their reply at 126 bytes, so the caller must
// provide that much room.
inline constexpr Param kGetVersionNumParams[] = {
    {"version", Kind::kOut, Size{SizeKind::kAtMost, 126, kNoParameter}},
};
inline constexpr Param kTypeB_RequestParams[] = {
    {"answer", Kind::kOut, Size{SizeKind::kAtMost, 126, kNoParameter}},
};
inline constexpr Param kType_BParams[] = {
    {"answer", Kind::kOut, Size{SizeKind::kAtMost, 126, kNoParameter}},
};
// The data buffer is sized by kMax: at least 126 bytes even when count is small, and count bytes
// when count is larger.
inline constexpr Param kMF_RestoreParams[] = {
    {"param", Kind::kByte, Size{}},
    {"count", Kind::kInt, Size{}},
    {"data", Kind::kInOut, Size{SizeKind::kMax, 126, 1}},
};
// Only an upper bound on count: 249 or more returns 10, while zero and negative counts pass.
inline constexpr Refusal kMF_RestoreRefusals[] = {
    {1, kIntMin, 248, 10, Condition{}},
};
// A reply may rewrite data[0..125], which is why the buffer's floor is 126.
inline constexpr Overwrite kMF_RestoreOverwrites[] = {
    {2, 0, 125},
};
// Sends the param byte, count as one byte, then count bytes of data, for count+2 bytes in all.
// That matches LEN = count + lenAbove 3.
inline constexpr Field kMF_RestoreRequest[] = {
    {"param", Source::kParam, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"count", Source::kParam, 1, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"data", Source::kParam, 2, Size{SizeKind::kParam, 1, 1}, 0, Condition{}},
};
inline constexpr Param kMF_GetsnrParams[] = {
    {"param1", Kind::kByte, Size{}},
    {"param2", Kind::kByte, Size{}},
    {"info", Kind::kOut, Size{SizeKind::kFixed, 1, kNoParameter}},
    {"serial", Kind::kOut, Size{SizeKind::kFixed, 4, kNoParameter}},
};
inline constexpr Field kMF_GetsnrRequest[] = {
    {"param1", Source::kParam, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"param2", Source::kParam, 1, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
};
// data is kIn sized by count, and nothing is written back to the caller.
inline constexpr Param kISO15693_WriteUserInfoParams[] = {
    {"param", Kind::kByte, Size{}},
    {"count", Kind::kInt, Size{}},
    {"data", Kind::kIn, Size{SizeKind::kParam, 1, 1}},
};
// Unlike MF_Restore, the range starts at 0, so a negative count is also refused with 10.
inline constexpr Refusal kISO15693_WriteUserInfoRefusals[] = {
    {1, 0, 248, 10, Condition{}},
};
inline constexpr Field kISO15693_WriteUserInfoRequest[] = {
    {"param", Source::kParam, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"count", Source::kParam, 1, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"data", Source::kParam, 2, Size{SizeKind::kParam, 1, 1}, 0, Condition{}},
};
// data spans 16 × blockCount bytes. With blockCount limited to 1..15, that is 16 to 240 bytes.
inline constexpr Param kMF_ReadParams[] = {
    {"keyMode", Kind::kByte, Size{}},
    {"firstBlock", Kind::kByte, Size{}},
    {"blockCount", Kind::kByte, Size{}},
    {"key", Kind::kInOut, Size{SizeKind::kFixed, 6, kNoParameter}},
    {"data", Kind::kOut, Size{SizeKind::kTimes, 16, 2}},
};
// blockCount 0 or 16..255 returns 10 before anything is sent.
inline constexpr Refusal kMF_ReadRefusals[] = {
    {2, 1, 15, 10, Condition{}},
};
inline constexpr Overwrite kMF_ReadOverwrites[] = {
    {3, 0, 3},
};
// blockCount goes on the wire before firstBlock, the reverse of their parameter order. The data
// buffer is not sent.
inline constexpr Field kMF_ReadRequest[] = {
    {"keyMode", Source::kParam, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"blockCount", Source::kParam, 2, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"firstBlock", Source::kParam, 1, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"key", Source::kParam, 3, Size{SizeKind::kFixed, 6, kNoParameter}, 0, Condition{}},
};
inline constexpr Param kMF_WriteParams[] = {
    {"keyMode", Kind::kByte, Size{}},
    {"firstBlock", Kind::kByte, Size{}},
    {"blockCount", Kind::kByte, Size{}},
    {"key", Kind::kInOut, Size{SizeKind::kFixed, 6, kNoParameter}},
    {"data", Kind::kInOut, Size{SizeKind::kTimes, 16, 2}},
};
// MF_Write has the same 1..15 blockCount limit as MF_Read.
inline constexpr Refusal kMF_WriteRefusals[] = {
    {2, 1, 15, 10, Condition{}},
};
// A reply may rewrite key[0..3] and only the first byte of data.
inline constexpr Overwrite kMF_WriteOverwrites[] = {
    {3, 0, 3},
    {4, 0, 0},
};
// Unlike MF_Read, the data bytes follow the key, 16 × blockCount of them.
inline constexpr Field kMF_WriteRequest[] = {
    {"keyMode", Source::kParam, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"blockCount", Source::kParam, 2, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"firstBlock", Source::kParam, 1, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"key", Source::kParam, 3, Size{SizeKind::kFixed, 6, kNoParameter}, 0, Condition{}},
    {"data", Source::kParam, 4, Size{SizeKind::kTimes, 16, 2}, 0, Condition{}},
};
// key is in-out because it may be rewritten. value is kIn and is only sent.
inline constexpr Param kMF_InitValueParams[] = {
    {"keyMode", Kind::kByte, Size{}},
    {"block", Kind::kByte, Size{}},
    {"key", Kind::kInOut, Size{SizeKind::kFixed, 6, kNoParameter}},
    {"value", Kind::kIn, Size{SizeKind::kFixed, 4, kNoParameter}},
};
inline constexpr Overwrite kMF_InitValueOverwrites[] = {
    {2, 0, 3},
};
inline constexpr Field kMF_InitValueRequest[] = {
    {"keyMode", Source::kParam, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"block", Source::kParam, 1, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"key", Source::kParam, 2, Size{SizeKind::kFixed, 6, kNoParameter}, 0, Condition{}},
    {"value", Source::kParam, 3, Size{SizeKind::kFixed, 4, kNoParameter}, 0, Condition{}},
};
// MF_Dec and MF_Inc differ only in command code. Both make key and value in-out, and the reply may
// replace 4 bytes of each.
inline constexpr Param kMF_DecParams[] = {
    {"keyMode", Kind::kByte, Size{}},
    {"block", Kind::kByte, Size{}},
    {"key", Kind::kInOut, Size{SizeKind::kFixed, 6, kNoParameter}},
    {"value", Kind::kInOut, Size{SizeKind::kFixed, 4, kNoParameter}},
};
inline constexpr Overwrite kMF_DecOverwrites[] = {
    {2, 0, 3},
    {3, 0, 3},
};
inline constexpr Field kMF_DecRequest[] = {
    {"keyMode", Source::kParam, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"block", Source::kParam, 1, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"key", Source::kParam, 2, Size{SizeKind::kFixed, 6, kNoParameter}, 0, Condition{}},
    {"value", Source::kParam, 3, Size{SizeKind::kFixed, 4, kNoParameter}, 0, Condition{}},
};
inline constexpr Param kMF_IncParams[] = {
    {"keyMode", Kind::kByte, Size{}},
    {"block", Kind::kByte, Size{}},
    {"key", Kind::kInOut, Size{SizeKind::kFixed, 6, kNoParameter}},
    {"value", Kind::kInOut, Size{SizeKind::kFixed, 4, kNoParameter}},
};
inline constexpr Overwrite kMF_IncOverwrites[] = {
    {2, 0, 3},
    {3, 0, 3},
};
inline constexpr Field kMF_IncRequest[] = {
    {"keyMode", Source::kParam, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"block", Source::kParam, 1, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"key", Source::kParam, 2, Size{SizeKind::kFixed, 6, kNoParameter}, 0, Condition{}},
    {"value", Source::kParam, 3, Size{SizeKind::kFixed, 4, kNoParameter}, 0, Condition{}},
};
// blockData is bounded at 126 bytes, not sized by blockCount.
inline constexpr Param kISO15693_ReadParams[] = {
    {"flags", Kind::kByte, Size{}},
    {"firstBlock", Kind::kByte, Size{}},
    {"blockCount", Kind::kByte, Size{}},
    {"uid", Kind::kIn, Size{SizeKind::kFixed, 8, kNoParameter}},
    {"blockData", Kind::kOut, Size{SizeKind::kAtMost, 126, kNoParameter}},
};
// blockCount is a byte, so the range 1..255 refuses only 0, and it returns 1 (ZERO_ARGUMENT)
// rather than 10.
inline constexpr Refusal kISO15693_ReadRefusals[] = {
    {2, 1, 255, 1, Condition{}},
};
// The uid is sent only when flags equals 34, so the request is 3 or 11 bytes long.
inline constexpr Field kISO15693_ReadRequest[] = {
    {"flags", Source::kParam, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"firstBlock", Source::kParam, 1, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"blockCount", Source::kParam, 2, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"uid", Source::kParam, 3, Size{SizeKind::kFixed, 8, kNoParameter}, 0, Condition{0, true, 34}},
};
inline constexpr Param kISO15693_WriteParams[] = {
    {"flags", Kind::kByte, Size{}},
    {"firstBlock", Kind::kByte, Size{}},
    {"blockCount", Kind::kByte, Size{}},
    {"uid", Kind::kIn, Size{SizeKind::kFixed, 8, kNoParameter}},
    {"blockData", Kind::kInOut, Size{SizeKind::kTimes, 4, 2}},
};
// The upper bound depends on flags, and refusal() picks the row. flags 34 allows up to 59,
// anything else up to 61.
inline constexpr Refusal kISO15693_WriteRefusals[] = {
    {2, 1, 59, 10, Condition{0, true, 34}},
    {2, 1, 61, 10, Condition{0, false, 34}},
};
// Only blockData[0] may come back changed.
inline constexpr Overwrite kISO15693_WriteOverwrites[] = {
    {4, 0, 0},
};
// blockData is 4 × blockCount bytes: 236 at the 59 limit, 244 at 61.
inline constexpr Field kISO15693_WriteRequest[] = {
    {"flags", Source::kParam, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"firstBlock", Source::kParam, 1, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"blockCount", Source::kParam, 2, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"uid", Source::kParam, 3, Size{SizeKind::kFixed, 8, kNoParameter}, 0, Condition{0, true, 34}},
    {"blockData", Source::kParam, 4, Size{SizeKind::kTimes, 4, 2}, 0, Condition{}},
};
inline constexpr Param kISO15693_LockParams[] = {
    {"flags", Kind::kByte, Size{}},
    {"block", Kind::kByte, Size{}},
    {"uid", Kind::kIn, Size{SizeKind::kFixed, 8, kNoParameter}},
    {"replyByte", Kind::kOut, Size{SizeKind::kFixed, 1, kNoParameter}},
};
// The block byte 0 is the only value refused, with result 1. detail 3 is replyByte.
inline constexpr Refusal kISO15693_LockRefusals[] = {
    {1, 1, 255, 1, Condition{}},
};
inline constexpr Field kISO15693_LockRequest[] = {
    {"flags", Source::kParam, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"block", Source::kParam, 1, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"uid", Source::kParam, 2, Size{SizeKind::kFixed, 8, kNoParameter}, 0, Condition{0, true, 34}},
};
// The request sends commandLength as one byte, then the command bytes. The response is bounded at
// 127 bytes.
inline constexpr Param kTypeB_TransCOSParams[] = {
    {"command", Kind::kIn, Size{SizeKind::kParam, 1, 1}},
    {"commandLength", Kind::kInt, Size{}},
    {"response", Kind::kOut, Size{SizeKind::kAtMost, 127, kNoParameter}},
};
// Caps commandLength at 249. A negative length is not refused here.
inline constexpr Refusal kTypeB_TransCOSRefusals[] = {
    {1, kIntMin, 249, 10, Condition{}},
};
inline constexpr Field kTypeB_TransCOSRequest[] = {
    {"commandLength", Source::kParam, 1, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"command", Source::kParam, 0, Size{SizeKind::kParam, 1, 1}, 0, Condition{}},
};
// The response is sized by commandLength, the same count as the command. Only the command bytes
// are sent, with no length byte.
inline constexpr Param kMF_TypeATransCOSCmdParams[] = {
    {"command", Kind::kIn, Size{SizeKind::kParam, 1, 1}},
    {"commandLength", Kind::kInt, Size{}},
    {"response", Kind::kOut, Size{SizeKind::kParam, 1, 1}},
};
// Allows one byte more than TypeB_TransCOS: lengths up to 250 pass.
inline constexpr Refusal kMF_TypeATransCOSCmdRefusals[] = {
    {1, kIntMin, 250, 10, Condition{}},
};
inline constexpr Field kMF_TypeATransCOSCmdRequest[] = {
    {"command", Source::kParam, 0, Size{SizeKind::kParam, 1, 1}, 0, Condition{}},
};
// Same limits as MF_TypeATransCOSCmd, but the response is bounded at 126 bytes instead of being
// sized by commandLength.
inline constexpr Param kISO15693_TransCOSCmdParams[] = {
    {"command", Kind::kIn, Size{SizeKind::kParam, 1, 1}},
    {"commandLength", Kind::kInt, Size{}},
    {"response", Kind::kOut, Size{SizeKind::kAtMost, 126, kNoParameter}},
};
inline constexpr Refusal kISO15693_TransCOSCmdRefusals[] = {
    {1, kIntMin, 250, 10, Condition{}},
};
inline constexpr Field kISO15693_TransCOSCmdRequest[] = {
    {"command", Source::kParam, 0, Size{SizeKind::kParam, 1, 1}, 0, Condition{}},
};
// sysInfo always receives exactly 15 bytes.
inline constexpr Param kISO15693_GetSysInfoParams[] = {
    {"flags", Kind::kByte, Size{}},
    {"uid", Kind::kIn, Size{SizeKind::kFixed, 8, kNoParameter}},
    {"sysInfo", Kind::kOut, Size{SizeKind::kFixed, 15, kNoParameter}},
};
// As in ISO15693_Read, the uid travels only when flags equals 34.
inline constexpr Field kISO15693_GetSysInfoRequest[] = {
    {"flags", Source::kParam, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"uid", Source::kParam, 1, Size{SizeKind::kFixed, 8, kNoParameter}, 0, Condition{0, true, 34}},
};
// A kReply role, so this special does not change resultOfStatusOne, which stays 1 here.
inline constexpr Special kISO15693_GetSysInfoSpecials[] = {
    {5, "NO_REPLY", Role::kReply, "a reply that does not answer the request (no system information came back)"},
};
inline constexpr Param kISO15693_GetMulSecurityParams[] = {
    {"flags", Kind::kByte, Size{}},
    {"firstBlock", Kind::kByte, Size{}},
    {"blockCount", Kind::kByte, Size{}},
    {"uid", Kind::kIn, Size{SizeKind::kFixed, 8, kNoParameter}},
    {"securityStatus", Kind::kOut, Size{SizeKind::kAtMost, 126, kNoParameter}},
};
inline constexpr Field kISO15693_GetMulSecurityRequest[] = {
    {"flags", Source::kParam, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"firstBlock", Source::kParam, 1, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"blockCount", Source::kParam, 2, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"uid", Source::kParam, 3, Size{SizeKind::kFixed, 8, kNoParameter}, 0, Condition{0, true, 34}},
};
inline constexpr Special kISO15693_GetMulSecuritySpecials[] = {
    {5, "NO_REPLY", Role::kReply, "no reply from the reader, or a reply that does not answer the request"},
};
// ISO15693_Inventory takes no caller input. cardCount is its detail parameter 0, and cardRecords
// may take up to 240 bytes.
inline constexpr Param kISO15693_InventoryParams[] = {
    {"cardCount", Kind::kOut, Size{SizeKind::kFixed, 1, kNoParameter}},
    {"cardRecords", Kind::kOut, Size{SizeKind::kAtMost, 240, kNoParameter}},
};
// Three fixed bytes, 6, 0 and 0 in that order, carried in Field::value with no parameter.
inline constexpr Field kISO15693_InventoryRequest[] = {
    {"flags", Source::kConstant, kNoParameter, Size{SizeKind::kFixed, 1, kNoParameter}, 6, Condition{}},
    {"maskLength", Source::kConstant, kNoParameter, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"reserved", Source::kConstant, kNoParameter, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
};
inline constexpr Special kISO15693_InventorySpecials[] = {
    {5, "NO_REPLY", Role::kReply, "a reply that does not answer the request (a count of more than 24 tags)"},
};
// StayQuiet and Select below send their uid unconditionally, unlike the other uid-taking ISO15693
// functions.
inline constexpr Param kISO15693_StayQuietParams[] = {
    {"flags", Kind::kByte, Size{}},
    {"uid", Kind::kIn, Size{SizeKind::kFixed, 8, kNoParameter}},
    {"replyByte", Kind::kOut, Size{SizeKind::kFixed, 1, kNoParameter}},
};
// Condition{} here, so both fields are always sent whatever flags holds.
inline constexpr Field kISO15693_StayQuietRequest[] = {
    {"flags", Source::kParam, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"uid", Source::kParam, 1, Size{SizeKind::kFixed, 8, kNoParameter}, 0, Condition{}},
};
inline constexpr Param kISO15693_SelectParams[] = {
    {"flags", Kind::kByte, Size{}},
    {"uid", Kind::kIn, Size{SizeKind::kFixed, 8, kNoParameter}},
    {"replyByte", Kind::kOut, Size{SizeKind::kFixed, 1, kNoParameter}},
};
inline constexpr Field kISO15693_SelectRequest[] = {
    {"flags", Source::kParam, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"uid", Source::kParam, 1, Size{SizeKind::kFixed, 8, kNoParameter}, 0, Condition{}},
};
// From here to WriteDSFID the uid again depends on flags equalling 34.
inline constexpr Param kISO15693_ResetToReadyParams[] = {
    {"flags", Kind::kByte, Size{}},
    {"uid", Kind::kIn, Size{SizeKind::kFixed, 8, kNoParameter}},
    {"replyByte", Kind::kOut, Size{SizeKind::kFixed, 1, kNoParameter}},
};
inline constexpr Field kISO15693_ResetToReadyRequest[] = {
    {"flags", Source::kParam, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"uid", Source::kParam, 1, Size{SizeKind::kFixed, 8, kNoParameter}, 0, Condition{0, true, 34}},
};
inline constexpr Param kISO15693_LockAFIParams[] = {
    {"flags", Kind::kByte, Size{}},
    {"uid", Kind::kIn, Size{SizeKind::kFixed, 8, kNoParameter}},
    {"replyByte", Kind::kOut, Size{SizeKind::kFixed, 1, kNoParameter}},
};
inline constexpr Field kISO15693_LockAFIRequest[] = {
    {"flags", Source::kParam, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"uid", Source::kParam, 1, Size{SizeKind::kFixed, 8, kNoParameter}, 0, Condition{0, true, 34}},
};
inline constexpr Param kISO15693_LockDSFIDParams[] = {
    {"flags", Kind::kByte, Size{}},
    {"uid", Kind::kIn, Size{SizeKind::kFixed, 8, kNoParameter}},
    {"replyByte", Kind::kOut, Size{SizeKind::kFixed, 1, kNoParameter}},
};
inline constexpr Field kISO15693_LockDSFIDRequest[] = {
    {"flags", Source::kParam, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"uid", Source::kParam, 1, Size{SizeKind::kFixed, 8, kNoParameter}, 0, Condition{0, true, 34}},
};
// The afi byte goes between flags and uid, and detail 3 is replyByte.
inline constexpr Param kISO15693_WriteAFIParams[] = {
    {"flags", Kind::kByte, Size{}},
    {"afi", Kind::kByte, Size{}},
    {"uid", Kind::kIn, Size{SizeKind::kFixed, 8, kNoParameter}},
    {"replyByte", Kind::kOut, Size{SizeKind::kFixed, 1, kNoParameter}},
};
inline constexpr Field kISO15693_WriteAFIRequest[] = {
    {"flags", Source::kParam, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"afi", Source::kParam, 1, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"uid", Source::kParam, 2, Size{SizeKind::kFixed, 8, kNoParameter}, 0, Condition{0, true, 34}},
};
// Same shape as WriteAFI, with dsfid as the second byte.
inline constexpr Param kISO15693_WriteDSFIDParams[] = {
    {"flags", Kind::kByte, Size{}},
    {"dsfid", Kind::kByte, Size{}},
    {"uid", Kind::kIn, Size{SizeKind::kFixed, 8, kNoParameter}},
    {"replyByte", Kind::kOut, Size{SizeKind::kFixed, 1, kNoParameter}},
};
inline constexpr Field kISO15693_WriteDSFIDRequest[] = {
    {"flags", Source::kParam, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"dsfid", Source::kParam, 1, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"uid", Source::kParam, 2, Size{SizeKind::kFixed, 8, kNoParameter}, 0, Condition{0, true, 34}},
};
// mode and page are sent. The reply fills 7 serial bytes and 16 data bytes, and detail 3 points at
// data.
inline constexpr Param kUL_HLReadParams[] = {
    {"mode", Kind::kByte, Size{}},
    {"page", Kind::kByte, Size{}},
    {"serial", Kind::kOut, Size{SizeKind::kFixed, 7, kNoParameter}},
    {"data", Kind::kOut, Size{SizeKind::kFixed, 16, kNoParameter}},
};
// Page must lie in 0..15; 16 or more returns 10.
inline constexpr Refusal kUL_HLReadRefusals[] = {
    {1, 0, 15, 10, Condition{}},
};
inline constexpr Field kUL_HLReadRequest[] = {
    {"mode", Source::kParam, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"page", Source::kParam, 1, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
};
inline constexpr Param kUL_HLWriteParams[] = {
    {"mode", Kind::kByte, Size{}},
    {"page", Kind::kByte, Size{}},
    {"serial", Kind::kOut, Size{SizeKind::kFixed, 7, kNoParameter}},
    {"data", Kind::kInOut, Size{SizeKind::kFixed, 4, kNoParameter}},
};
// The write range starts at 1, so page 0, which UL_HLRead accepts, is refused here with 10.
inline constexpr Refusal kUL_HLWriteRefusals[] = {
    {1, 1, 15, 10, Condition{}},
};
// Only data[0] may be replaced by reply bytes.
inline constexpr Overwrite kUL_HLWriteOverwrites[] = {
    {3, 0, 0},
};
// A constant pageCount of 1 is inserted between mode and page. serial (parameter 2) is output only
// and is not sent.
inline constexpr Field kUL_HLWriteRequest[] = {
    {"mode", Source::kParam, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"pageCount", Source::kConstant, kNoParameter, Size{SizeKind::kFixed, 1, kNoParameter}, 1, Condition{}},
    {"page", Source::kParam, 1, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
    {"data", Source::kParam, 3, Size{SizeKind::kFixed, 4, kNoParameter}, 0, Condition{}},
};
// Only mode is sent, and serial receives 7 bytes. detail 1 is serial.
inline constexpr Param kUL_RequestParams[] = {
    {"mode", Kind::kByte, Size{}},
    {"serial", Kind::kOut, Size{SizeKind::kFixed, 7, kNoParameter}},
};
inline constexpr Field kUL_RequestRequest[] = {
    {"mode", Source::kParam, 0, Size{SizeKind::kFixed, 1, kNoParameter}, 0, Condition{}},
};

}  // namespace rows

// Each row lists Function's members in declaration order. Rows are in ordinal order, matching Fn.
inline constexpr std::array<Function, 42> kFunctions = {{
    {1, "GetRecData", 4, "link", Foreign::kNone, kNoParameter, "", {}, {}, std::span(rows::kGetRecDataParams), kNoCommand, kNoParameter, 0, {}, {}},
    {2, "MF_Request", 8, "typea", Foreign::kNoReply, 1, "", {}, std::span(rows::kMF_RequestRefusals), std::span(rows::kMF_RequestParams), 0x03, kNoParameter, 0, std::span(rows::kMF_RequestRequest), std::span(rows::kMF_RequestSpecials)},
    {3, "MF_Anticoll", 8, "typea", Foreign::kNoReply, 0, "", {}, {}, std::span(rows::kMF_AnticollParams), 0x04, kNoParameter, 0, {}, {}},
    {4, "MF_Select", 4, "typea", Foreign::kNoReply, kNoParameter, "serial[0..3]", std::span(rows::kMF_SelectOverwrites), {}, std::span(rows::kMF_SelectParams), 0x05, kNoParameter, 0, std::span(rows::kMF_SelectRequest), {}},
    {5, "MF_Halt", 0, "typea", Foreign::kNoReply, kNoParameter, "", {}, {}, {}, 0x06, kNoParameter, 0, {}, {}},
    {6, "SetDeviceAddress", 8, "reader", Foreign::kNoReply, 1, "", {}, {}, std::span(rows::kSetDeviceAddressParams), 0x80, kNoParameter, 0, std::span(rows::kSetDeviceAddressRequest), {}},
    {7, "SetBandrate", 8, "reader", Foreign::kNoReply, 1, "", {}, {}, std::span(rows::kSetBandrateParams), 0x81, kNoParameter, 0, std::span(rows::kSetBandrateRequest), {}},
    {8, "SetSerNum", 8, "reader", Foreign::kNoReply, 1, "", {}, {}, std::span(rows::kSetSerNumParams), 0x82, kNoParameter, 0, std::span(rows::kSetSerNumRequest), {}},
    {9, "TYPEB_SFZSNR", 16, "typeb", Foreign::kNoReply, 2, "", {}, {}, std::span(rows::kTYPEB_SFZSNRParams), 0x26, kNoParameter, 0, std::span(rows::kTYPEB_SFZSNRRequest), {}},
    {10, "GetSerNum", 4, "reader", Foreign::kNoReply, kNoParameter, "", {}, {}, std::span(rows::kGetSerNumParams), 0x83, kNoParameter, 0, {}, {}},
    {11, "ControlLED", 12, "reader", Foreign::kNoReply, 2, "", {}, {}, std::span(rows::kControlLEDParams), 0x88, kNoParameter, 0, std::span(rows::kControlLEDRequest), {}},
    {12, "ControlBuzzer", 12, "reader", Foreign::kNoReply, 2, "", {}, {}, std::span(rows::kControlBuzzerParams), 0x89, kNoParameter, 0, std::span(rows::kControlBuzzerRequest), {}},
    {13, "GetVersionNum", 4, "reader", Foreign::kNoReply, kNoParameter, "", {}, {}, std::span(rows::kGetVersionNumParams), 0x86, kNoParameter, 0, {}, {}},
    {14, "TypeB_Request", 4, "typeb", Foreign::kNoReply, 0, "", {}, {}, std::span(rows::kTypeB_RequestParams), 0x09, kNoParameter, 0, {}, {}},
    {15, "Type_B", 4, "typeb", Foreign::kNoReply, 0, "", {}, {}, std::span(rows::kType_BParams), 0x0A, kNoParameter, 0, {}, {}},
    {16, "MF_Restore", 12, "classic", Foreign::kNoReply, kNoParameter, "data[0..125]", std::span(rows::kMF_RestoreOverwrites), std::span(rows::kMF_RestoreRefusals), std::span(rows::kMF_RestoreParams), 0x28, 1, 3, std::span(rows::kMF_RestoreRequest), {}},
    {17, "MF_Getsnr", 16, "typea", Foreign::kNoReply, 2, "", {}, {}, std::span(rows::kMF_GetsnrParams), 0x25, kNoParameter, 0, std::span(rows::kMF_GetsnrRequest), {}},
    {18, "ISO15693_WriteUserInfo", 12, "reader", Foreign::kNoReply, kNoParameter, "", {}, std::span(rows::kISO15693_WriteUserInfoRefusals), std::span(rows::kISO15693_WriteUserInfoParams), 0x84, 1, 3, std::span(rows::kISO15693_WriteUserInfoRequest), {}},
    {19, "MF_Read", 20, "classic", Foreign::kStatus, 4, "key[0..3]", std::span(rows::kMF_ReadOverwrites), std::span(rows::kMF_ReadRefusals), std::span(rows::kMF_ReadParams), 0x20, kNoParameter, 0, std::span(rows::kMF_ReadRequest), {}},
    {20, "MF_Write", 20, "classic", Foreign::kNoReply, kNoParameter, "key[0..3], data[0]", std::span(rows::kMF_WriteOverwrites), std::span(rows::kMF_WriteRefusals), std::span(rows::kMF_WriteParams), 0x21, kNoParameter, 0, std::span(rows::kMF_WriteRequest), {}},
    {21, "MF_InitValue", 16, "classic", Foreign::kNoReply, kNoParameter, "key[0..3]", std::span(rows::kMF_InitValueOverwrites), {}, std::span(rows::kMF_InitValueParams), 0x22, kNoParameter, 0, std::span(rows::kMF_InitValueRequest), {}},
    {22, "MF_Dec", 16, "classic", Foreign::kNoReply, kNoParameter, "key[0..3], value[0..3]", std::span(rows::kMF_DecOverwrites), {}, std::span(rows::kMF_DecParams), 0x23, kNoParameter, 0, std::span(rows::kMF_DecRequest), {}},
    {23, "MF_Inc", 16, "classic", Foreign::kNoReply, kNoParameter, "key[0..3], value[0..3]", std::span(rows::kMF_IncOverwrites), {}, std::span(rows::kMF_IncParams), 0x24, kNoParameter, 0, std::span(rows::kMF_IncRequest), {}},
    {24, "ISO15693_Read", 20, "iso15693", Foreign::kStatus, 4, "", {}, std::span(rows::kISO15693_ReadRefusals), std::span(rows::kISO15693_ReadParams), 0x11, kNoParameter, 0, std::span(rows::kISO15693_ReadRequest), {}},
    {25, "ISO15693_Write", 20, "iso15693", Foreign::kStatus, 4, "blockData[0]", std::span(rows::kISO15693_WriteOverwrites), std::span(rows::kISO15693_WriteRefusals), std::span(rows::kISO15693_WriteParams), 0x12, kNoParameter, 0, std::span(rows::kISO15693_WriteRequest), {}},
    {26, "ISO15693_Lock", 16, "iso15693", Foreign::kStatus, 3, "", {}, std::span(rows::kISO15693_LockRefusals), std::span(rows::kISO15693_LockParams), 0x13, kNoParameter, 0, std::span(rows::kISO15693_LockRequest), {}},
    {27, "TypeB_TransCOS", 12, "typeb", Foreign::kNoReply, kNoParameter, "", {}, std::span(rows::kTypeB_TransCOSRefusals), std::span(rows::kTypeB_TransCOSParams), 0x0D, 1, 2, std::span(rows::kTypeB_TransCOSRequest), {}},
    {28, "MF_TypeATransCOSCmd", 12, "typea", Foreign::kNoReply, kNoParameter, "", {}, std::span(rows::kMF_TypeATransCOSCmdRefusals), std::span(rows::kMF_TypeATransCOSCmdParams), 0x0D, 1, 2, std::span(rows::kMF_TypeATransCOSCmdRequest), {}},
    {29, "ISO15693_TransCOSCmd", 12, "iso15693", Foreign::kNoReply, kNoParameter, "", {}, std::span(rows::kISO15693_TransCOSCmdRefusals), std::span(rows::kISO15693_TransCOSCmdParams), 0x1D, 1, 2, std::span(rows::kISO15693_TransCOSCmdRequest), {}},
    {30, "ISO15693_GetSysInfo", 12, "iso15693", Foreign::kNoReplyIso15693, kNoParameter, "", {}, {}, std::span(rows::kISO15693_GetSysInfoParams), 0x1B, kNoParameter, 0, std::span(rows::kISO15693_GetSysInfoRequest), std::span(rows::kISO15693_GetSysInfoSpecials)},
    {31, "ISO15693_GetMulSecurity", 20, "iso15693", Foreign::kNoReply, kNoParameter, "", {}, {}, std::span(rows::kISO15693_GetMulSecurityParams), 0x1C, kNoParameter, 0, std::span(rows::kISO15693_GetMulSecurityRequest), std::span(rows::kISO15693_GetMulSecuritySpecials)},
    {32, "ISO15693_Inventory", 8, "iso15693", Foreign::kNoReplyIso15693, 0, "", {}, {}, std::span(rows::kISO15693_InventoryParams), 0x10, kNoParameter, 0, std::span(rows::kISO15693_InventoryRequest), std::span(rows::kISO15693_InventorySpecials)},
    {33, "ISO15693_StayQuiet", 12, "iso15693", Foreign::kStatus, 2, "", {}, {}, std::span(rows::kISO15693_StayQuietParams), 0x14, kNoParameter, 0, std::span(rows::kISO15693_StayQuietRequest), {}},
    {34, "ISO15693_Select", 12, "iso15693", Foreign::kStatus, 2, "", {}, {}, std::span(rows::kISO15693_SelectParams), 0x15, kNoParameter, 0, std::span(rows::kISO15693_SelectRequest), {}},
    {35, "ISO15693_ResetToReady", 12, "iso15693", Foreign::kStatus, 2, "", {}, {}, std::span(rows::kISO15693_ResetToReadyParams), 0x16, kNoParameter, 0, std::span(rows::kISO15693_ResetToReadyRequest), {}},
    {36, "ISO15693_LockAFI", 12, "iso15693", Foreign::kStatus, 2, "", {}, {}, std::span(rows::kISO15693_LockAFIParams), 0x18, kNoParameter, 0, std::span(rows::kISO15693_LockAFIRequest), {}},
    {37, "ISO15693_LockDSFID", 12, "iso15693", Foreign::kStatus, 2, "", {}, {}, std::span(rows::kISO15693_LockDSFIDParams), 0x1A, kNoParameter, 0, std::span(rows::kISO15693_LockDSFIDRequest), {}},
    {38, "ISO15693_WriteAFI", 16, "iso15693", Foreign::kStatus, 3, "", {}, {}, std::span(rows::kISO15693_WriteAFIParams), 0x17, kNoParameter, 0, std::span(rows::kISO15693_WriteAFIRequest), {}},
    {39, "ISO15693_WriteDSFID", 16, "iso15693", Foreign::kStatus, 3, "", {}, {}, std::span(rows::kISO15693_WriteDSFIDParams), 0x19, kNoParameter, 0, std::span(rows::kISO15693_WriteDSFIDRequest), {}},
    {40, "UL_HLRead", 16, "ultralight", Foreign::kNoReply, 3, "", {}, std::span(rows::kUL_HLReadRefusals), std::span(rows::kUL_HLReadParams), 0xE0, kNoParameter, 0, std::span(rows::kUL_HLReadRequest), {}},
    {41, "UL_HLWrite", 16, "ultralight", Foreign::kNoReply, 3, "data[0]", std::span(rows::kUL_HLWriteOverwrites), std::span(rows::kUL_HLWriteRefusals), std::span(rows::kUL_HLWriteParams), 0xE1, kNoParameter, 0, std::span(rows::kUL_HLWriteRequest), {}},
    {42, "UL_Request", 8, "ultralight", Foreign::kNoReply, 1, "", {}, {}, std::span(rows::kUL_RequestParams), 0xE3, kNoParameter, 0, std::span(rows::kUL_RequestRequest), {}},
}};

// Indexes by the Fn value without a search, which relies on Fn and kFunctions sharing one order.
// Fn::MF_Read is 18 and reaches the row with ordinal 19.
constexpr const Function& function(Fn fn) { return kFunctions[static_cast<std::size_t>(fn)]; }
// Returns the name from the function's row, e.g. "UL_Request" for Fn::UL_Request.
constexpr std::string_view functionName(Fn fn) { return function(fn).name; }
// kResultCodes is not sorted by number, so a linear scan is used. A number outside the table, such
// as 3, gives nullptr.
constexpr const ResultCode* resultCode(int number) {
  for (const ResultCode& c : kResultCodes) {
    if (c.number == number) return &c;
  }
  return nullptr;
}

}  // namespace vexa::catalogue

// X(name, (declarations), (names), (types)) for every function, in ordinal
// order: for code that declares or calls all 42 (parameter types as in vexa.h).
#define VEXA_CATALOGUE_SIGNATURES(X) \
  X(GetRecData, (int reserved), (reserved), (int)) \
  X(MF_Request, (unsigned char mode, unsigned char* answer), (mode, answer), (unsigned char, unsigned char*)) \
  X(MF_Anticoll, (unsigned char* serial, unsigned char* info), (serial, info), (unsigned char*, unsigned char*)) \
  X(MF_Select, (unsigned char* serial), (serial), (unsigned char*)) \
  X(MF_Halt, (), (), ()) \
  X(SetDeviceAddress, (unsigned char address, unsigned char* replyByte), (address, replyByte), (unsigned char, unsigned char*)) \
  X(SetBandrate, (unsigned char speedCode, unsigned char* replyByte), (speedCode, replyByte), (unsigned char, unsigned char*)) \
  X(SetSerNum, (const unsigned char* serialNumber, unsigned char* replyByte), (serialNumber, replyByte), (const unsigned char*, unsigned char*)) \
  X(TYPEB_SFZSNR, (unsigned char param1, unsigned char param2, unsigned char* info, unsigned char* serial), (param1, param2, info, serial), (unsigned char, unsigned char, unsigned char*, unsigned char*)) \
  X(GetSerNum, (unsigned char* serialNumber), (serialNumber), (unsigned char*)) \
  X(ControlLED, (unsigned char param1, unsigned char param2, unsigned char* replyByte), (param1, param2, replyByte), (unsigned char, unsigned char, unsigned char*)) \
  X(ControlBuzzer, (unsigned char param1, unsigned char param2, unsigned char* replyByte), (param1, param2, replyByte), (unsigned char, unsigned char, unsigned char*)) \
  X(GetVersionNum, (unsigned char* version), (version), (unsigned char*)) \
  X(TypeB_Request, (unsigned char* answer), (answer), (unsigned char*)) \
  X(Type_B, (unsigned char* answer), (answer), (unsigned char*)) \
  X(MF_Restore, (unsigned char param, int count, unsigned char* data), (param, count, data), (unsigned char, int, unsigned char*)) \
  X(MF_Getsnr, (unsigned char param1, unsigned char param2, unsigned char* info, unsigned char* serial), (param1, param2, info, serial), (unsigned char, unsigned char, unsigned char*, unsigned char*)) \
  X(ISO15693_WriteUserInfo, (unsigned char param, int count, const unsigned char* data), (param, count, data), (unsigned char, int, const unsigned char*)) \
  X(MF_Read, (unsigned char keyMode, unsigned char firstBlock, unsigned char blockCount, unsigned char* key, unsigned char* data), (keyMode, firstBlock, blockCount, key, data), (unsigned char, unsigned char, unsigned char, unsigned char*, unsigned char*)) \
  X(MF_Write, (unsigned char keyMode, unsigned char firstBlock, unsigned char blockCount, unsigned char* key, unsigned char* data), (keyMode, firstBlock, blockCount, key, data), (unsigned char, unsigned char, unsigned char, unsigned char*, unsigned char*)) \
  X(MF_InitValue, (unsigned char keyMode, unsigned char block, unsigned char* key, const unsigned char* value), (keyMode, block, key, value), (unsigned char, unsigned char, unsigned char*, const unsigned char*)) \
  X(MF_Dec, (unsigned char keyMode, unsigned char block, unsigned char* key, unsigned char* value), (keyMode, block, key, value), (unsigned char, unsigned char, unsigned char*, unsigned char*)) \
  X(MF_Inc, (unsigned char keyMode, unsigned char block, unsigned char* key, unsigned char* value), (keyMode, block, key, value), (unsigned char, unsigned char, unsigned char*, unsigned char*)) \
  X(ISO15693_Read, (unsigned char flags, unsigned char firstBlock, unsigned char blockCount, const unsigned char* uid, unsigned char* blockData), (flags, firstBlock, blockCount, uid, blockData), (unsigned char, unsigned char, unsigned char, const unsigned char*, unsigned char*)) \
  X(ISO15693_Write, (unsigned char flags, unsigned char firstBlock, unsigned char blockCount, const unsigned char* uid, unsigned char* blockData), (flags, firstBlock, blockCount, uid, blockData), (unsigned char, unsigned char, unsigned char, const unsigned char*, unsigned char*)) \
  X(ISO15693_Lock, (unsigned char flags, unsigned char block, const unsigned char* uid, unsigned char* replyByte), (flags, block, uid, replyByte), (unsigned char, unsigned char, const unsigned char*, unsigned char*)) \
  X(TypeB_TransCOS, (const unsigned char* command, int commandLength, unsigned char* response), (command, commandLength, response), (const unsigned char*, int, unsigned char*)) \
  X(MF_TypeATransCOSCmd, (const unsigned char* command, int commandLength, unsigned char* response), (command, commandLength, response), (const unsigned char*, int, unsigned char*)) \
  X(ISO15693_TransCOSCmd, (const unsigned char* command, int commandLength, unsigned char* response), (command, commandLength, response), (const unsigned char*, int, unsigned char*)) \
  X(ISO15693_GetSysInfo, (unsigned char flags, const unsigned char* uid, unsigned char* sysInfo), (flags, uid, sysInfo), (unsigned char, const unsigned char*, unsigned char*)) \
  X(ISO15693_GetMulSecurity, (unsigned char flags, unsigned char firstBlock, unsigned char blockCount, const unsigned char* uid, unsigned char* securityStatus), (flags, firstBlock, blockCount, uid, securityStatus), (unsigned char, unsigned char, unsigned char, const unsigned char*, unsigned char*)) \
  X(ISO15693_Inventory, (unsigned char* cardCount, unsigned char* cardRecords), (cardCount, cardRecords), (unsigned char*, unsigned char*)) \
  X(ISO15693_StayQuiet, (unsigned char flags, const unsigned char* uid, unsigned char* replyByte), (flags, uid, replyByte), (unsigned char, const unsigned char*, unsigned char*)) \
  X(ISO15693_Select, (unsigned char flags, const unsigned char* uid, unsigned char* replyByte), (flags, uid, replyByte), (unsigned char, const unsigned char*, unsigned char*)) \
  X(ISO15693_ResetToReady, (unsigned char flags, const unsigned char* uid, unsigned char* replyByte), (flags, uid, replyByte), (unsigned char, const unsigned char*, unsigned char*)) \
  X(ISO15693_LockAFI, (unsigned char flags, const unsigned char* uid, unsigned char* replyByte), (flags, uid, replyByte), (unsigned char, const unsigned char*, unsigned char*)) \
  X(ISO15693_LockDSFID, (unsigned char flags, const unsigned char* uid, unsigned char* replyByte), (flags, uid, replyByte), (unsigned char, const unsigned char*, unsigned char*)) \
  X(ISO15693_WriteAFI, (unsigned char flags, unsigned char afi, const unsigned char* uid, unsigned char* replyByte), (flags, afi, uid, replyByte), (unsigned char, unsigned char, const unsigned char*, unsigned char*)) \
  X(ISO15693_WriteDSFID, (unsigned char flags, unsigned char dsfid, const unsigned char* uid, unsigned char* replyByte), (flags, dsfid, uid, replyByte), (unsigned char, unsigned char, const unsigned char*, unsigned char*)) \
  X(UL_HLRead, (unsigned char mode, unsigned char page, unsigned char* serial, unsigned char* data), (mode, page, serial, data), (unsigned char, unsigned char, unsigned char*, unsigned char*)) \
  X(UL_HLWrite, (unsigned char mode, unsigned char page, unsigned char* serial, unsigned char* data), (mode, page, serial, data), (unsigned char, unsigned char, unsigned char*, unsigned char*)) \
  X(UL_Request, (unsigned char mode, unsigned char* serial), (mode, serial), (unsigned char, unsigned char*))
