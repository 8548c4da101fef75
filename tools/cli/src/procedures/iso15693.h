// ISO/IEC 15693 tags, a card procedure: inventory, system information, the
// block reader, block writes, lock status, and a card image written back.
// A call is addressed to one tag when a UID is given (the library then
// sends flags 0x22 and the UID), and otherwise goes to whichever tag
// answers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <vexa/card_image/image.hpp>

#include "cards.h"
#include "invocation.h"
#include "procedures/restore_report.h"
#include "vexa.h"

namespace vexa::cli {

namespace ci = vexa::card_image;

// Request flags: high data rate, alone or with the address flag (the
// library sends the UID exactly for the latter); the option flag makes
// block reads return each block's lock status too.
inline constexpr std::uint8_t kFlagsNonAddressed = 0x02;
inline constexpr std::uint8_t kFlagsAddressed = VEXA_ISO15693_FLAGS_ADDRESSED;
inline constexpr std::uint8_t kFlagOption = 0x40;
// A block's security status: bit 0 says it is locked.
inline constexpr std::uint8_t kLockedBit = 0x01;
// A tag's response flags: the error bit, then its error code follows.
inline constexpr std::uint8_t kResponseErrorFlag = 0x01;
inline constexpr std::size_t kErrorCodeAt = 1;
// ISO15693_Write sends 4 bytes a block.
inline constexpr int kLibraryBlockSize = 4;
// Data bytes the library copies from a reply.
inline constexpr int kMostIso15693ReplyData = 126;

struct Addressing {
  std::uint8_t flags;
  std::array<std::uint8_t, kIso15693UidSize> uid{};  // zero when not addressed
};
Addressing addressing(const std::optional<Bytes>& uid);

struct InventoriedTag {
  Bytes uid;  // as written, most significant byte first
  std::uint8_t dsfid;
};
std::vector<InventoriedTag> inventory(Invocation& inv);

// The system information of the tag `uid`, or of whichever tag answers:
// throws when the call fails or the reply does not hold what its flags
// announce. askSystemInfo gives nothing in both cases.
SystemInfo systemInfo(Invocation& inv, const std::optional<Bytes>& uid);
std::optional<SystemInfo> askSystemInfo(Invocation& inv, const std::optional<Bytes>& uid);

// `count` blocks of `perBlock` bytes from `first` in one call, as the
// addressing says; throws for a failure or a reply shorter than asked
// (`sizeFrom` says in the message where the block size came from).
Bytes readIso15693Blocks(Invocation& inv, const Addressing& a, int first, int count, int perBlock,
                         const std::string& sizeFrom);
// ISO15693_Write of whole 4-byte blocks, recording the reader's detail byte.
int writeIso15693Blocks(Invocation& inv, const Addressing& a, int first, ByteView data);
// The security status byte of `count` blocks from `first`.
Bytes securityStatus(Invocation& inv, const Addressing& a, int first, int count);

// The tag a whole-tag procedure works on: the one `uid` names, or the only
// one in the field, with its memory size.
struct Iso15693Tag {
  Bytes uid;
  SystemInfo info;
  int blocks, blockSize;
};
Iso15693Tag findIso15693Tag(Invocation& inv, const std::optional<Bytes>& uid);
// Each block's lock bit, or nothing when the tag does not tell.
std::optional<std::vector<bool>> lockStatus(Invocation& inv, const Iso15693Tag& tag, int count);
// Every block of the tag into an image (with the lock bits when told).
ci::Iso15693Image readIso15693Image(Invocation& inv, const Iso15693Tag& tag);
// Writes the image's blocks (those locked on the tag skipped), then the
// DSFID and AFI where they differ, when `ids`.
RestoreReport restoreIso15693Image(Invocation& inv, const Iso15693Tag& tag,
                                   const ci::Iso15693Image& image, bool ids);

}  // namespace vexa::cli
