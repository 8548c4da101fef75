/*
 * Stands in for the transport while fuzzing. armExchange stores the planned exchange and clears
 * the record. The library's openTransport, fuzzWrite, fuzzRead and closeTransport then each count
 * themselves in that record, check their arguments against the plan, and answer as the plan's
 * behaviour says. fuzzWrite checks the frame before choosing the length it reports, and fuzzRead
 * only goes ahead after a write that reported the whole frame. Every broken rule goes to fault;
 * the caller reads the counts through exchangeRecord once the library call returns.
 */
#include "fuzz_transport.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "test_frame.h"
#include "transport.h"

namespace vexa::fuzz {

namespace {

// The channel every write and read must name.
constexpr int32_t kChannel = 0;
// Start mark, address, LEN, CMD, XOR and end mark.
constexpr int kFixedFrameBytes = 6;

// Shared by every function here for one library call, and replaced whole by armExchange before the
// next call.
Exchange planned;
ExchangeRecord record;
// What openTransport hands out as the module, so closeTransport can tell it.
int moduleToken;

void checkFrame(int32_t length, const uint8_t* frame) {
  using namespace link;
  // The library must hand over its own CommandFrame buffer, not a copy of it.
  if (frame != CommandFrame.bytes) fault("the frame handed over is not the command frame");
  if (const char* what = test::frameShapeFault(frame, length)) {
    fault("frame of %d bytes is not whole: %s", length, what);
  }
  if (frame[test::kCodeAt] != planned.cmd)
    fault("frame CMD %02X, expected %02X", frame[test::kCodeAt], planned.cmd);
  // Six fixed bytes plus the planned request fields: three field bytes must give a 9-byte frame.
  if (length != kFixedFrameBytes + planned.fields) {
    fault("frame of %d bytes, expected %d request field bytes", length, planned.fields);
  }
  if (frame[test::kLenAt] != planned.len)
    fault("frame LEN %02X, expected %02X", frame[test::kLenAt], planned.len);
  // The running checksum must be back at 0 once the frame is handed over.
  if (CommandFrame.checksum != 0)
    fault("checksum %02X left after the frame", CommandFrame.checksum);
}

// The length the write reports; for a 9-byte frame kShortByOne gives 8, kOverByOne 10, kRefuse 0
// and kMinusOne -1. kUnavailable never gets here, because the open fails first.
int32_t writeResult(int32_t length) {
  switch (planned.behaviour) {
    case Behaviour::kShortByOne:
      return length - 1;
    case Behaviour::kOverByOne:
      return length + 1;
    case Behaviour::kRefuse:
      return 0;
    case Behaviour::kMinusOne:
      return -1;
    case Behaviour::kAccept:
    case Behaviour::kReadNothing:
    case Behaviour::kUnavailable:
      break;
  }
  return length;
}

int32_t VEXA_CALL fuzzWrite(int32_t channel, int32_t length, uint8_t* frame) {
  if (++record.writes > 1) fault("more than one write in a call");
  if (channel != kChannel) fault("write on channel %d", channel);
  checkFrame(length, frame);
  const int32_t result = writeResult(length);
  // Only a report of exactly the frame's length counts as accepted; fuzzRead requires it, and the
  // fuzz target checks it against the number of reads.
  record.writeAccepted = result == length;
  return result;
}

int32_t VEXA_CALL fuzzRead(int32_t channel, int32_t size, uint8_t* reply) {
  if (++record.reads > 1) fault("more than one read in a call");
  if (!record.writeAccepted) fault("read after a write that did not go out whole");
  if (channel != kChannel) fault("read on channel %d", channel);
  if (size != link::kReplyReadSize) fault("read asks for %d bytes", size);
  if (reply != link::ReplyFrame.bytes) fault("the read does not go to the reply frame");
  // The reply frame is left as it was, and 0 bytes are reported.
  if (planned.behaviour == Behaviour::kReadNothing) return 0;
  // drawExchange caps replyLength at kReplyReadSize, the size checked above, so the copy fits the
  // reply frame.
  memcpy(reply, planned.reply, static_cast<size_t>(planned.replyLength));
  return planned.replyLength;
}

}  // namespace

void armExchange(const Exchange& exchange) {
  planned = exchange;
  record = ExchangeRecord{};
}

const ExchangeRecord& exchangeRecord() { return record; }

void fault(const char* format, ...) {
  va_list args;
  va_start(args, format);
  fputs("vexa fuzz: ", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
  abort();
}

}  // namespace vexa::fuzz

namespace vexa::link {

bool openTransport(Transport& transport) {
  using namespace fuzz;
  // A failed open is counted too; failedOpens lets the target expect closes to equal opens minus
  // failed opens.
  if (++record.opens > 1) fault("the transport opened twice in a call");
  if (planned.behaviour == Behaviour::kUnavailable) {
    ++record.failedOpens;
    return false;
  }
  // The module is the token's address, so closeTransport can tell a transport opened here.
  transport = Transport{&moduleToken, fuzzWrite, fuzzRead};
  return true;
}

void closeTransport(Transport& transport) {
  using namespace fuzz;
  if (transport.module != &moduleToken) fault("closing a transport that was not opened");
  ++record.closes;
  // The cleared transport no longer carries the token, so closing it a second time faults.
  transport = Transport{};
}

}  // namespace vexa::link
