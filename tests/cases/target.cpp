/*
 * Runs one case's calls against a Target and reports every mismatch as a line of text. For each
 * call, runCase looks up the export in a table built once from the catalogue rows and places each
 * buffer between guard bytes in target memory. It then turns the arguments into slots, arms the
 * transport script and makes the call. Afterwards it compares the result, uses checkTransport to
 * confirm the transport saw the expected write and read, and checks the guards and buffer
 * contents. Target memory is released before the next call.
 */
#include "target.h"

#include <sstream>

#include "catalogue_rows.h"
#include "test_frame.h"

namespace vexa::test {

namespace {

constexpr size_t kGuardSize = 16;
constexpr uint8_t kGuardByte = 0x5A;
constexpr int32_t kChannel = 0;
constexpr int32_t kReadSize = 248;

// Writes lower-case two-digit hex separated by spaces, e.g. {0x0A, 0xFF} gives "0a ff"; an empty
// input gives an empty string.
std::string hex(const Bytes& bytes) {
  std::ostringstream out;
  out << std::hex;
  for (size_t i = 0; i < bytes.size(); ++i) {
    out << (i ? " " : "") << (bytes[i] < 0x10 ? "0" : "") << static_cast<int>(bytes[i]);
  }
  return out.str();
}

bool wellFormed(const Bytes& frame) {
  return wellFormedFrame(frame.data(), static_cast<int32_t>(frame.size()));
}

// Each problem is appended to failures with the prefix at. A call with neither an exact frame nor
// anyFrame must not touch the transport at all.
void checkTransport(const Call& call, const TransportRecord& record, const std::string& at,
                    std::vector<std::string>& failures) {
  auto fail = [&](const std::string& what) { failures.push_back(at + what); };
  if (!call.frame && !call.anyFrame) {
    if (record.writeCalls != 0 || record.readCalls != 0) {
      fail("expected nothing sent, but the transport saw " + std::to_string(record.writeCalls) +
           " write(s) and " + std::to_string(record.readCalls) + " read(s)");
    }
    return;
  }
  // Anything other than one write ends the check here, since the frame and read checks assume a
  // single write.
  if (record.writeCalls != 1) {
    fail("expected one write, saw " + std::to_string(record.writeCalls));
    return;
  }
  if (call.anyFrame) {
    if (!wellFormed(record.frame)) fail("frame sent is not well formed: " + hex(record.frame));
  } else if (record.frame != *call.frame) {
    fail("frame sent: " + hex(record.frame) + "\n  expected:   " + hex(*call.frame));
  }
  if (record.writeChannel != kChannel) fail("write channel " + std::to_string(record.writeChannel));
  const size_t frameSize = call.anyFrame ? record.frame.size() : call.frame->size();
  if (record.writeLength != static_cast<int32_t>(frameSize)) {
    fail("write length " + std::to_string(record.writeLength));
  }
  // When the script makes the write come out short, the library must skip the read. Otherwise
  // exactly one read is expected, on kChannel, asking for kReadSize bytes.
  const int expectedReads = call.script.writeShortBy == 0 ? 1 : 0;
  if (record.readCalls != expectedReads) {
    fail("expected " + std::to_string(expectedReads) + " read(s), saw " +
         std::to_string(record.readCalls));
  } else if (expectedReads == 1 &&
             (record.readChannel != kChannel || record.readSize != kReadSize)) {
    fail("read asked with channel " + std::to_string(record.readChannel) + " and size " +
         std::to_string(record.readSize));
  }
}

// With no per-byte checks, the whole buffer must equal expected. Otherwise checks, expected and
// initial are indexed up to the buffer's size, so each must be at least that long. kChanged only
// asks for a different byte, e.g. initial 0x00 passes with any nonzero byte.
bool holdsExpected(const Buffer& buffer, const Bytes& inside) {
  if (buffer.checks.empty()) return inside == buffer.expected;
  for (size_t i = 0; i < inside.size(); ++i) {
    switch (buffer.checks[i]) {
      case ByteCheck::kEqual:
        if (inside[i] != buffer.expected[i]) return false;
        break;
      case ByteCheck::kAny:
        break;
      case ByteCheck::kChanged:
        if (inside[i] == buffer.initial[i]) return false;
        break;
    }
  }
  return true;
}

// The expected bytes as text: "??" may hold anything, "!xx" must differ from
// its initial value xx.
std::string expectation(const Buffer& buffer) {
  if (buffer.checks.empty()) return hex(buffer.expected);
  std::string text;
  for (size_t i = 0; i < buffer.expected.size(); ++i) {
    if (i != 0) text += " ";
    switch (buffer.checks[i]) {
      case ByteCheck::kEqual:
        text += hex({buffer.expected[i]});
        break;
      case ByteCheck::kAny:
        text += "??";
        break;
      case ByteCheck::kChanged:
        text += '!';
        text += hex({buffer.initial[i]});
        break;
    }
  }
  return text;
}

}  // namespace

std::vector<std::string> runCase(Target& target, const Case& c, bool byOrdinal) {
  std::vector<std::string> failures;
  target.useTransport(c.transport);
  for (size_t n = 0; n < c.calls.size(); ++n) {
    const Call& call = c.calls[n];
    // In multi-call cases the calls are numbered from 1, so a message names the call that failed.
    const std::string at = c.calls.size() > 1
                               ? "call " + std::to_string(n + 1) + " (" + call.function + "): "
                               : call.function + ": ";
    const ExportEntry* entry = findExport(call.function);
    // An unknown export ends the whole case here, and later calls are not run.
    if (entry == nullptr) {
      failures.push_back(at + "not in the export table");
      return failures;
    }

    // Buffers with guard bytes on both sides.
    std::vector<uint64_t> bases;
    // Each buffer is laid out as 16 guard bytes of 0x5A, its initial bytes, then 16 more. The
    // library is handed the address just past the front guard.
    for (const Buffer& buffer : call.buffers) {
      Bytes image(kGuardSize, kGuardByte);
      image.insert(image.end(), buffer.initial.begin(), buffer.initial.end());
      image.insert(image.end(), kGuardSize, kGuardByte);
      const uint64_t base = target.allocate(image.size());
      target.writeMemory(base, image.data(), image.size());
      bases.push_back(base);
    }
    std::vector<uint64_t> slots;
    for (const Arg& arg : call.args) {
      switch (arg.kind) {
        case Arg::Kind::kValue:
          slots.push_back(arg.value);
          break;
        case Arg::Kind::kNull:
          slots.push_back(0);
          break;
        case Arg::Kind::kBuffer:
          slots.push_back(bases[static_cast<size_t>(arg.buffer)] + kGuardSize);
          break;
      }
    }
    // Each slot counts as 4 bytes against the export's argumentBytes, so MF_Getsnr's four slots
    // need 16. A mismatch is reported, but the call still goes ahead.
    if (static_cast<int>(slots.size()) * 4 != entry->argumentBytes) {
      failures.push_back(at + "the case passes " + std::to_string(slots.size()) +
                         " arguments, the export takes " +
                         std::to_string(entry->argumentBytes / 4));
    }

    // script also clears the transport record, so record() after the call covers this call only.
    target.script(call.script);
    const int result = target.call(*entry, byOrdinal, slots, failures);
    // Calls built without an expected result skip this check.
    if (call.checkResult && result != call.result) {
      failures.push_back(at + "returned " + std::to_string(result) + ", expected " +
                         std::to_string(call.result));
    }
    checkTransport(call, target.record(), at, failures);

    // The image is read back at its full guarded size. Any byte in the front or back 16 that is no
    // longer 0x5A shows a write outside the buffer.
    for (size_t b = 0; b < call.buffers.size(); ++b) {
      const Buffer& buffer = call.buffers[b];
      Bytes image(buffer.initial.size() + 2 * kGuardSize);
      target.readMemory(bases[b], image.data(), image.size());
      const Bytes before(image.begin(), image.begin() + kGuardSize);
      const Bytes inside(image.begin() + kGuardSize, image.end() - kGuardSize);
      const Bytes after(image.end() - kGuardSize, image.end());
      const Bytes guard(kGuardSize, kGuardByte);
      const std::string name = "buffer " + std::to_string(b);
      if (before != guard) failures.push_back(at + name + " written below its start");
      if (after != guard) failures.push_back(at + name + " written past its end");
      if (!holdsExpected(buffer, inside)) {
        failures.push_back(at + name + " holds " + hex(inside) +
                           "\n  expected:  " + expectation(buffer));
      }
    }
    // Memory is released after every call, so no buffer carries over to the next call of the same
    // case.
    target.releaseMemory();
  }
  return failures;
}

const std::vector<ExportEntry>& exportTable() {
  // Built once on first use and kept for the program's lifetime, so the pointers findExport
  // returns stay valid.
  static const std::vector<ExportEntry> table = [] {
    std::vector<ExportEntry> rows;
    // Each name is a string literal of the rows, so it ends in a NUL.
    for (const catalogue::Function& f : catalogue::kFunctions)
      rows.push_back({f.ordinal, f.name.data(), f.argBytes});
    return rows;
  }();
  return table;
}

// A linear search by exact name; it returns null when no row has the name.
const ExportEntry* findExport(const std::string& name) {
  for (const ExportEntry& entry : exportTable()) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

}  // namespace vexa::test
