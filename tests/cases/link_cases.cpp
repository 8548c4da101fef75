// The frame, the exchange and the result convention, seen through the
// simplest commands.
#include <limits.h>

#include "case.h"

namespace vexa::test {
namespace {

constexpr uint8_t kFill = 0x01;  // what an undelivered reply position reads

// Both frames carry no data: LEN 1, the command, then the XOR of LEN and command (0x01 ^ 0x06 =
// 0x07, 0x01 ^ 0x04 = 0x05).
const Bytes kHaltFrame{0xAA, 0x00, 0x01, 0x06, 0x07, 0xBB};
const Bytes kAnticollFrame{0xAA, 0x00, 0x01, 0x04, 0x05, 0xBB};

// A complete good MF_Getsnr exchange. The cases below run it first, so a later call could only
// pass wrongly by reusing its reply.
CallBuilder getsnrGood() {
  return CallBuilder("MF_Getsnr", {val(0x00), val(0x00), out(1), out(4)})
      .replies(reply(0x00, {0x11, 0x21, 0x22, 0x23, 0x24}))
      .sends(commandFrame(0x03, 0x25, {0x00, 0x00}))
      .returns(0)
      .writes(2, {0x11})
      .writes(3, {0x21, 0x22, 0x23, 0x24});
}

}  // namespace

VEXA_CASES(link) {
  // The argument is ignored across the whole int range, extremes included, and the call never
  // reaches the transport.
  for (int arg : {0, 1, -1, INT_MIN, INT_MAX}) {
    list.push_back(makeCase(
        "GetRecData(" + std::to_string(arg) + ") returns 0 and sends nothing",
        CallBuilder("GetRecData", {val(static_cast<uint32_t>(arg))}).sendsNothing().returns(0)));
  }

  // Status bytes come back sign-extended.
  for (auto [status, result] :
       {std::pair{0x00, 0}, {0x01, 1}, {0x7F, 127}, {0x80, -128}, {0xFE, -2}, {0xFF, -1}}) {
    // The case name shows the status in decimal, so 0x80 reads as "status 128 gives -128".
    list.push_back(makeCase("status " + std::to_string(status) + " gives " + std::to_string(result),
                            CallBuilder("MF_Halt", {})
                                .replies(reply(static_cast<uint8_t>(status)))
                                .sends(kHaltFrame)
                                .returns(result)));
  }

  // Two calls run in one case. MF_Anticoll's XOR must be 0x05 on its own, not folded together with
  // the MF_Halt frame sent just before it.
  list.push_back(
      makeCase("each frame's XOR covers its own bytes only",
               {CallBuilder("MF_Halt", {}).replies(reply(0x00)).sends(kHaltFrame).returns(0),
                CallBuilder("MF_Anticoll", {out(4), out(1)})
                    .replies(reply(0x02))
                    .sends(kAnticollFrame)
                    .returns(2)}));

  // 0x05 ^ 0x05 ^ 0x01 ^ 0x02 ^ 0x04 ^ 0x07 = 0x00, so the XOR position holds zero just before the
  // 0xBB end byte.
  list.push_back(makeCase("a frame whose bytes XOR to zero carries 0x00 as its XOR",
                          CallBuilder("MF_Select", {in({0x01, 0x02, 0x04, 0x07})})
                              .replies(reply(0x02))
                              .sends({0xAA, 0x00, 0x05, 0x05, 0x01, 0x02, 0x04, 0x07, 0x00, 0xBB})
                              .returns(2)));

  // Status 0 would mean success; the other address alone makes the call return 5.
  list.push_back(makeCase(
      "a reply from address 0x01 with status 0 is not taken",
      CallBuilder("MF_Halt", {}).replies(replyFrom(0x01, 0x00)).sends(kHaltFrame).returns(5)));

  // Write results off by 1, -1 or 6 all return 5. A nonzero shortBy makes the runner expect zero
  // reads.
  for (int32_t shortBy : {1, -1, 6}) {
    list.push_back(
        makeCase("write result off by " + std::to_string(shortBy) + ": no read, buffers untouched",
                 CallBuilder("MF_Getsnr", {val(0x00), val(0x00), out(1), out(4)})
                     .replies(reply(0x00, {0x11, 0x21, 0x22, 0x23, 0x24}))
                     .writeFails(shortBy)
                     .sends(commandFrame(0x03, 0x25, {0x00, 0x00}))
                     .returns(5)));
  }

  // An earlier reply never stands in for a missing or short one.
  list.push_back(
      makeCase("a read that delivers nothing after a good reply fails",
               {getsnrGood(), CallBuilder("MF_Getsnr", {val(0x00), val(0x00), out(1), out(4)})
                                  .replies({})
                                  .sends(commandFrame(0x03, 0x25, {0x00, 0x00}))
                                  .returns(5)}));
  // Only the start byte and address arrive, so LEN and status read as the fill 0x01. Status 1 then
  // makes MF_Getsnr return 1 and store the fill as info, not the first call's 0x11.
  list.push_back(
      makeCase("a partial reply after a good one reads the fill, not the earlier reply",
               {getsnrGood(), CallBuilder("MF_Getsnr", {val(0x00), val(0x00), out(1), out(4)})
                                  .replies({0xAA, 0x00})  // LEN and status then read 0x01
                                  .sends(commandFrame(0x03, 0x25, {0x00, 0x00}))
                                  .returns(1)
                                  .writes(2, {kFill})}));
  // The second call's failed write must leave both buffers at kUntouched, not showing the first
  // call's 0x11 and serial.
  list.push_back(makeCase("a failed write after a good reply returns 5",
                          {getsnrGood(), getsnrGood()
                                             .writeFails(1)
                                             .returns(5)
                                             .writes(2, {kUntouched})
                                             .writes(3, Bytes(4, kUntouched))}));

  // Without a usable transport nothing is sent and every call fails as a
  // failed write does.
  for (TransportKind kind :
       {TransportKind::kAbsent, TransportKind::kWithoutWrite, TransportKind::kWithoutRead}) {
    // The kind is handed to makeCase, and runCase installs it through useTransport before the
    // calls.
    const std::string where = std::string(" (transport ") + transportKindName(kind) + ")";
    list.push_back(makeCase("MF_Halt fails" + where,
                            CallBuilder("MF_Halt", {}).sendsNothing().returns(5), kind));
    // Even with nonzero parameters, nothing is sent and 5 is returned.
    list.push_back(makeCase(
        "MF_Getsnr fails and writes nothing" + where,
        CallBuilder("MF_Getsnr", {val(0x01), val(0x02), out(1), out(4)}).sendsNothing().returns(5),
        kind));
    list.push_back(makeCase("MF_Request fails with 5" + where,
                            CallBuilder("MF_Request", {val(0), out(2)}).sendsNothing().returns(5),
                            kind));
    // GetRecData returns 0 whatever the transport, as it does with a working one above.
    list.push_back(makeCase("GetRecData still returns 0" + where,
                            CallBuilder("GetRecData", {val(7)}).sendsNothing().returns(0), kind));
  }
}

}  // namespace vexa::test
