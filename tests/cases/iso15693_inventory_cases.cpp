// ISO/IEC 15693 inventory: the card count and up to 24 ten-byte records.
#include "case.h"

namespace vexa::test {
namespace {

// LEN 0x04 covers command 0x10 and its three fields; 0x12 is the XOR of the bytes from 0x00
// through the last field.
const Bytes kInventoryFrame{0xAA, 0x00, 0x04, 0x10, 0x06, 0x00, 0x00, 0x12, 0xBB};
// Twenty-four records of ten bytes: the output buffer size and the record bytes that every reply
// carries.
constexpr size_t kAllRecords = 240;

}  // namespace

VEXA_CASES(iso15693_inventory) {
  struct Answer {
    uint8_t status;
    uint8_t count;
    size_t copied;  // record bytes that reach cardRecords
    int result;
  };
  // Counts 1 to 24 copy ten bytes per record. Counts 25 and 127 give 5, while 0x80 and 0xFF give
  // 0, and all four copy nothing. A nonzero status returns as a signed byte (0xFE gives -2) and
  // copies no records, but the count byte is written in every case.
  for (const Answer& a : std::initializer_list<Answer>{{0x00, 0, 0, 0},
                                                       {0x00, 1, 10, 0},
                                                       {0x00, 3, 30, 0},
                                                       {0x00, 24, 240, 0},
                                                       {0x00, 25, 0, 5},
                                                       {0x00, 127, 0, 5},
                                                       {0x00, 0x80, 0, 0},
                                                       {0x00, 0xFF, 0, 0},
                                                       {0x01, 3, 0, 1},
                                                       {0x01, 30, 0, 1},
                                                       {0xFE, 3, 0, -2}}) {
    // The reply carries as many record bytes as a 248-byte read can hold.
    list.push_back(
        makeCase("ISO15693_Inventory status " + std::to_string(a.status) + " count " +
                     std::to_string(a.count),
                 CallBuilder("ISO15693_Inventory", {out(1), out(kAllRecords)})
                     .replies(reply(a.status, concat({{a.count}, sequence(kAllRecords, 0x10)})))
                     .sends(kInventoryFrame)
                     .returns(a.result)
                     .writes(0, {a.count})
                     .writes(1, sequence(a.copied, 0x10))));
  }
}

}  // namespace vexa::test
