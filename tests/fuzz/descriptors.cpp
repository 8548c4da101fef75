/*
 * Lists each exported reader function with a lambda that calls it from drawn arguments, together
 * with its catalogue row, and derives from that row the shape of a call with given arguments.
 * valueOf picks a parameter's drawn value, and bytesOf, holds and carried evaluate the row's sizes
 * and conditions with it. Descriptor uses these for the argument counts, each buffer's byte size,
 * the request's field bytes and the LEN byte.
 */
#include "descriptors.h"

#include "vexa.h"

namespace vexa::fuzz {

namespace {

using catalogue::Field;
using catalogue::Function;
using catalogue::Kind;
using catalogue::SizeKind;

// Counts past any frame are cut here, so field arithmetic cannot overflow;
// a frame that carried them would fail its length check all the same.
constexpr int kCountCap = 1 << 16;
// LEN is one byte, so computed lengths keep only their low 8 bits.
constexpr int kByteMask = 0xFF;
// Clamps a count to 0..kCountCap: -3 gives 0 and 100000 gives 65536.
constexpr int atLeastZero(int n) { return n <= 0 ? 0 : (n > kCountCap ? kCountCap : n); }

// Buffers are indexed among buffers only.
uint8_t* buf(const CallArgs& a, int i) { return a.buffers[i]; }
const uint8_t* cbuf(const CallArgs& a, int i) { return a.buffers[i]; }
uint8_t b0(const CallArgs& a) { return a.bytes[0]; }
uint8_t b1(const CallArgs& a) { return a.bytes[1]; }
uint8_t b2(const CallArgs& a) { return a.bytes[2]; }

// The value of parameter `param` in this call: a byte as drawn, the int cut
// to 0..kCountCap; buffers have none.
int valueOf(const Function& f, const CallArgs& a, int param) {
  // Bytes sit in a.bytes in parameter order, so a byte parameter's index there is the number of
  // byte parameters before it. In (byte, buffer, byte), the third parameter reads a.bytes[1]. An
  // int parameter reads the single a.count, capped.
  int bytes = 0;
  for (int i = 0; i < param; ++i) bytes += f.params[static_cast<size_t>(i)].kind == Kind::kByte;
  switch (f.params[static_cast<size_t>(param)].kind) {
    case Kind::kByte:
      return a.bytes[bytes];
    case Kind::kInt:
      return atLeastZero(a.count);
    default:
      return 0;
  }
}

// kTimes and kParam give n times the parameter's value, kMax gives the larger of the value and n,
// and anything else gives the fixed n. For example, kTimes with n 4 and a value of 3 gives 12.
int bytesOf(const Function& f, const CallArgs& a, const catalogue::Size& s) {
  switch (s.kind) {
    case SizeKind::kTimes:
    case SizeKind::kParam:
      return s.n * valueOf(f, a, s.param);
    case SizeKind::kMax: {
      const int v = valueOf(f, a, s.param);
      return v > s.n ? v : s.n;
    }
    default:
      return s.n;
  }
}

// A condition with equal false holds only when the value differs: a value of 0 against c.value 0
// with equal false does not hold.
bool holds(const Function& f, const CallArgs& a, const catalogue::Condition& c) {
  return c.always() || (valueOf(f, a, c.param) == c.value) == c.equal;
}

// Whether input `param` goes out with these arguments: an input the
// request carries only under a condition is not read otherwise.
bool carried(const Function& f, const CallArgs& a, int param) {
  // The first request field filled from this parameter decides. A parameter that no field takes
  // from counts as carried.
  for (const Field& field : f.request) {
    if (field.param == param && field.source == catalogue::Source::kParam)
      return holds(f, a, field.when);
  }
  return true;
}

// Counts the row's parameters of one kind.
int countOf(const Function& f, Kind kind) {
  int n = 0;
  for (const auto& p : f.params) n += p.kind == kind;
  return n;
}

// The address of the catalogue row each descriptor keeps.
constexpr const Function* row(catalogue::Fn fn) { return &catalogue::function(fn); }

// Arguments go in the order b0, b1, b2, then buffers by their index among buffers, so
// TypeB_TransCOS's output is buffer 1 even though a.count sits between. cbuf passes a buffer as
// const.
const Descriptor kTable[] = {
    {"GetRecData", [](const CallArgs& a) { return GetRecData(a.count); },
     row(catalogue::Fn::GetRecData)},
    {"MF_Request", [](const CallArgs& a) { return MF_Request(b0(a), buf(a, 0)); },
     row(catalogue::Fn::MF_Request)},
    {"MF_Anticoll", [](const CallArgs& a) { return MF_Anticoll(buf(a, 0), buf(a, 1)); },
     row(catalogue::Fn::MF_Anticoll)},
    {"MF_Select", [](const CallArgs& a) { return MF_Select(buf(a, 0)); },
     row(catalogue::Fn::MF_Select)},
    {"MF_Halt", [](const CallArgs&) { return MF_Halt(); }, row(catalogue::Fn::MF_Halt)},
    {"SetDeviceAddress", [](const CallArgs& a) { return SetDeviceAddress(b0(a), buf(a, 0)); },
     row(catalogue::Fn::SetDeviceAddress)},
    {"SetBandrate", [](const CallArgs& a) { return SetBandrate(b0(a), buf(a, 0)); },
     row(catalogue::Fn::SetBandrate)},
    {"SetSerNum", [](const CallArgs& a) { return SetSerNum(cbuf(a, 0), buf(a, 1)); },
     row(catalogue::Fn::SetSerNum)},
    {"TYPEB_SFZSNR",
     [](const CallArgs& a) { return TYPEB_SFZSNR(b0(a), b1(a), buf(a, 0), buf(a, 1)); },
     row(catalogue::Fn::TYPEB_SFZSNR)},
    {"GetSerNum", [](const CallArgs& a) { return GetSerNum(buf(a, 0)); },
     row(catalogue::Fn::GetSerNum)},
    {"ControlLED", [](const CallArgs& a) { return ControlLED(b0(a), b1(a), buf(a, 0)); },
     row(catalogue::Fn::ControlLED)},
    {"ControlBuzzer", [](const CallArgs& a) { return ControlBuzzer(b0(a), b1(a), buf(a, 0)); },
     row(catalogue::Fn::ControlBuzzer)},
    {"GetVersionNum", [](const CallArgs& a) { return GetVersionNum(buf(a, 0)); },
     row(catalogue::Fn::GetVersionNum)},
    {"TypeB_Request", [](const CallArgs& a) { return TypeB_Request(buf(a, 0)); },
     row(catalogue::Fn::TypeB_Request)},
    {"Type_B", [](const CallArgs& a) { return Type_B(buf(a, 0)); }, row(catalogue::Fn::Type_B)},
    {"MF_Restore", [](const CallArgs& a) { return MF_Restore(b0(a), a.count, buf(a, 0)); },
     row(catalogue::Fn::MF_Restore)},
    {"MF_Getsnr", [](const CallArgs& a) { return MF_Getsnr(b0(a), b1(a), buf(a, 0), buf(a, 1)); },
     row(catalogue::Fn::MF_Getsnr)},
    {"ISO15693_WriteUserInfo",
     [](const CallArgs& a) { return ISO15693_WriteUserInfo(b0(a), a.count, cbuf(a, 0)); },
     row(catalogue::Fn::ISO15693_WriteUserInfo)},
    {"MF_Read",
     [](const CallArgs& a) { return MF_Read(b0(a), b1(a), b2(a), buf(a, 0), buf(a, 1)); },
     row(catalogue::Fn::MF_Read)},
    {"MF_Write",
     [](const CallArgs& a) { return MF_Write(b0(a), b1(a), b2(a), buf(a, 0), buf(a, 1)); },
     row(catalogue::Fn::MF_Write)},
    {"MF_InitValue",
     [](const CallArgs& a) { return MF_InitValue(b0(a), b1(a), buf(a, 0), cbuf(a, 1)); },
     row(catalogue::Fn::MF_InitValue)},
    {"MF_Dec", [](const CallArgs& a) { return MF_Dec(b0(a), b1(a), buf(a, 0), buf(a, 1)); },
     row(catalogue::Fn::MF_Dec)},
    {"MF_Inc", [](const CallArgs& a) { return MF_Inc(b0(a), b1(a), buf(a, 0), buf(a, 1)); },
     row(catalogue::Fn::MF_Inc)},
    {"ISO15693_Read",
     [](const CallArgs& a) { return ISO15693_Read(b0(a), b1(a), b2(a), cbuf(a, 0), buf(a, 1)); },
     row(catalogue::Fn::ISO15693_Read)},
    {"ISO15693_Write",
     [](const CallArgs& a) { return ISO15693_Write(b0(a), b1(a), b2(a), cbuf(a, 0), buf(a, 1)); },
     row(catalogue::Fn::ISO15693_Write)},
    {"ISO15693_Lock",
     [](const CallArgs& a) { return ISO15693_Lock(b0(a), b1(a), cbuf(a, 0), buf(a, 1)); },
     row(catalogue::Fn::ISO15693_Lock)},
    {"TypeB_TransCOS",
     [](const CallArgs& a) { return TypeB_TransCOS(cbuf(a, 0), a.count, buf(a, 1)); },
     row(catalogue::Fn::TypeB_TransCOS)},
    {"MF_TypeATransCOSCmd",
     [](const CallArgs& a) { return MF_TypeATransCOSCmd(cbuf(a, 0), a.count, buf(a, 1)); },
     row(catalogue::Fn::MF_TypeATransCOSCmd)},
    {"ISO15693_TransCOSCmd",
     [](const CallArgs& a) { return ISO15693_TransCOSCmd(cbuf(a, 0), a.count, buf(a, 1)); },
     row(catalogue::Fn::ISO15693_TransCOSCmd)},
    {"ISO15693_GetSysInfo",
     [](const CallArgs& a) { return ISO15693_GetSysInfo(b0(a), cbuf(a, 0), buf(a, 1)); },
     row(catalogue::Fn::ISO15693_GetSysInfo)},
    {"ISO15693_GetMulSecurity",
     [](const CallArgs& a) {
       return ISO15693_GetMulSecurity(b0(a), b1(a), b2(a), cbuf(a, 0), buf(a, 1));
     },
     row(catalogue::Fn::ISO15693_GetMulSecurity)},
    {"ISO15693_Inventory",
     [](const CallArgs& a) { return ISO15693_Inventory(buf(a, 0), buf(a, 1)); },
     row(catalogue::Fn::ISO15693_Inventory)},
    {"ISO15693_StayQuiet",
     [](const CallArgs& a) { return ISO15693_StayQuiet(b0(a), cbuf(a, 0), buf(a, 1)); },
     row(catalogue::Fn::ISO15693_StayQuiet)},
    {"ISO15693_Select",
     [](const CallArgs& a) { return ISO15693_Select(b0(a), cbuf(a, 0), buf(a, 1)); },
     row(catalogue::Fn::ISO15693_Select)},
    {"ISO15693_ResetToReady",
     [](const CallArgs& a) { return ISO15693_ResetToReady(b0(a), cbuf(a, 0), buf(a, 1)); },
     row(catalogue::Fn::ISO15693_ResetToReady)},
    {"ISO15693_LockAFI",
     [](const CallArgs& a) { return ISO15693_LockAFI(b0(a), cbuf(a, 0), buf(a, 1)); },
     row(catalogue::Fn::ISO15693_LockAFI)},
    {"ISO15693_LockDSFID",
     [](const CallArgs& a) { return ISO15693_LockDSFID(b0(a), cbuf(a, 0), buf(a, 1)); },
     row(catalogue::Fn::ISO15693_LockDSFID)},
    {"ISO15693_WriteAFI",
     [](const CallArgs& a) { return ISO15693_WriteAFI(b0(a), b1(a), cbuf(a, 0), buf(a, 1)); },
     row(catalogue::Fn::ISO15693_WriteAFI)},
    {"ISO15693_WriteDSFID",
     [](const CallArgs& a) { return ISO15693_WriteDSFID(b0(a), b1(a), cbuf(a, 0), buf(a, 1)); },
     row(catalogue::Fn::ISO15693_WriteDSFID)},
    {"UL_HLRead", [](const CallArgs& a) { return UL_HLRead(b0(a), b1(a), buf(a, 0), buf(a, 1)); },
     row(catalogue::Fn::UL_HLRead)},
    {"UL_HLWrite", [](const CallArgs& a) { return UL_HLWrite(b0(a), b1(a), buf(a, 0), buf(a, 1)); },
     row(catalogue::Fn::UL_HLWrite)},
    {"UL_Request", [](const CallArgs& a) { return UL_Request(b0(a), buf(a, 0)); },
     row(catalogue::Fn::UL_Request)},
};

}  // namespace

// The number of a.bytes entries a call of this row draws on.
int Descriptor::byteArgs() const { return countOf(*row, Kind::kByte); }
bool Descriptor::takesInt() const { return countOf(*row, Kind::kInt) != 0; }
// Whatever is neither a byte nor the int is a buffer, so a row of five parameters with three bytes
// and no int has 2 buffers.
int Descriptor::buffers() const {
  return static_cast<int>(row->params.size()) - byteArgs() - (takesInt() ? 1 : 0);
}

// Sizes are filled in buffer order. Buffers other than inputs, and inputs carried under these
// arguments, get their computed byte size, and an input the request leaves out gets 0.
Sizes Descriptor::sizes(const CallArgs& a) const {
  Sizes sizes{};
  size_t b = 0;
  for (size_t i = 0; i < row->params.size(); ++i) {
    const auto& p = row->params[i];
    if (!p.isBuffer()) continue;
    const bool read = p.kind != Kind::kIn || carried(*row, a, static_cast<int>(i));
    sizes[b++] = read ? static_cast<size_t>(bytesOf(*row, a, p.size)) : 0;
  }
  return sizes;
}

// Sums the sizes of the request fields whose conditions hold under these arguments.
int Descriptor::fields(const CallArgs& a) const {
  int n = 0;
  for (const Field& f : row->request) {
    if (holds(*row, a, f.when)) n += bytesOf(*row, a, f.size);
  }
  return n;
}

// Without a length parameter, LEN is the field bytes plus one, taken as a byte: 4 field bytes give
// 5 and 255 give 0. With one, it is the raw count plus lenAbove, wrapping as unsigned: count 300
// with lenAbove 2 gives 46, and count -1 gives 1.
int Descriptor::len(const CallArgs& a) const {
  if (row->lenParam == catalogue::kNoParameter) return (fields(a) + 1) & kByteMask;
  // The low byte of the caller's count itself, however far out of range.
  return static_cast<int>(static_cast<unsigned>(a.count) + static_cast<unsigned>(row->lenAbove)) &
         kByteMask;
}

// A view over the static table, valid for the whole run.
std::span<const Descriptor> descriptorTable() { return kTable; }

}  // namespace vexa::fuzz
