// A transport library that plays a script and records what it is handed.
// Built in variants that lack one of the two functions, to stand for a
// broken transport installation.
#include "fake_transport.h"

#include <string.h>

#include <mutex>

#include "test_frame.h"
#include "test_transport.h"
#include "vexa.h"

namespace {

using vexa::test::kCodeAt;
using vexa::test::kLenAt;
constexpr int32_t kReplyHeader = kCodeAt + 1;  // start mark, address, LEN, status
constexpr uint8_t kStatusDone = 0x00;

// Guards all of the state below, since echo-mode calls come from several threads.
std::mutex mutex;
FakeTransportScript script;
FakeTransportLog record;
// Set by a write and cleared by a read. In echo mode, a second write before the read counts as an
// overlap.
bool exchangeOpen = false;
// The last frame's kept bytes, from which the echo reply is built; arming does not clear them.
uint8_t lastFrame[FAKE_TRANSPORT_MAX_FRAME];
int32_t lastFrameLength = 0;

}  // namespace

// Copies the script, zeroes the log and closes any open exchange.
extern "C" void fakeTransportArm(const FakeTransportScript* next) {
  std::lock_guard<std::mutex> lock(mutex);
  script = *next;
  record = FakeTransportLog{};
  record.writeChannel = record.writeLength = record.readChannel = record.readSize = -1;
  exchangeOpen = false;
}

extern "C" void fakeTransportReadLog(FakeTransportLog* out) {
  std::lock_guard<std::mutex> lock(mutex);
  *out = record;
}

#ifndef FAKE_TRANSPORT_WITHOUT_WRITE
extern "C" int32_t VEXA_CALL hidWriteData(int32_t channel, int32_t length, uint8_t* frame) {
  std::lock_guard<std::mutex> lock(mutex);
  if (exchangeOpen && script.echo) ++record.counts.overlaps;
  exchangeOpen = true;
  ++record.counts.writes;
  record.writeChannel = channel;
  record.writeLength = length;
  // Length 600 keeps 512 bytes, while the return value still uses 600.
  const int32_t kept =
      length < 0 ? 0 : (length > FAKE_TRANSPORT_MAX_FRAME ? FAKE_TRANSPORT_MAX_FRAME : length);
  memcpy(record.frame, frame, static_cast<size_t>(kept));
  record.frameLength = kept;
  memcpy(lastFrame, frame, static_cast<size_t>(kept));
  lastFrameLength = kept;
  // Judged on the full length passed, not on the kept bytes.
  if (!vexa::test::wellFormedFrame(frame, length)) ++record.counts.malformed;
  return length - script.writeShortBy;
}
#endif

#ifndef FAKE_TRANSPORT_WITHOUT_READ
extern "C" int32_t VEXA_CALL hidReadData(int32_t channel, int32_t size, uint8_t* reply) {
  std::lock_guard<std::mutex> lock(mutex);
  exchangeOpen = false;
  ++record.counts.reads;
  record.readChannel = channel;
  record.readSize = size;
  if (script.echo) {
    // Status 0; data: the frame from CMD on.
    int32_t data = lastFrameLength - kCodeAt;
    // Clamped below at 0 and above so that the header plus the data fit in size; the return is the
    // header length plus the data.
    if (data < 0) data = 0;
    if (data > size - kReplyHeader) data = size - kReplyHeader;
    reply[0] = vexa::test::kStartMark;
    reply[vexa::test::kAddressAt] = vexa::test::kReaderAddress;
    reply[kLenAt] = static_cast<uint8_t>(1 + data);
    reply[kCodeAt] = kStatusDone;
    memcpy(reply + kReplyHeader, lastFrame + kCodeAt, static_cast<size_t>(data));
    return kReplyHeader + data;
  }
  // Outside echo mode the copy is the smaller of replyLength and size, so size 3 with a 5-byte
  // reply copies 3 bytes.
  const int32_t n = script.replyLength < size ? script.replyLength : size;
  memcpy(reply, script.reply, static_cast<size_t>(n));
  return n;
}
#endif
