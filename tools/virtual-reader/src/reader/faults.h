// The faults a field file can switch on, so that a program's tests meet
// what a real reader and a real hand do: a card that leaves in the middle
// of a run of commands, replies that come late, replies that are lost.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vexa::virtual_reader {

struct Faults {
  // The longest delay a reply may be given.
  static constexpr std::uint32_t kMostReplyDelayMs = 10000;

  // Every reply is held back this long before hidWriteData returns.
  std::uint32_t replyDelayMs = 0;

  // This share (0 to 1) of the replies is lost: hidReadData gives nothing
  // although the reader carried out the command. Which ones follows from
  // the seed alone.
  double dropShare = 0;
  std::uint64_t dropSeed = 0;

  // The card with this UID leaves the field after this process's reader
  // answered so many exchanges (counted from the fault's loading), or right
  // after it answered the command `afterCommand`, whichever comes first.
  struct CardLeaves {
    std::string uid;  // hex, as the field file writes it
    std::optional<std::uint32_t> afterExchanges;
    std::optional<std::uint8_t> afterCommand;
    bool operator==(const CardLeaves&) const = default;
  };
  std::optional<CardLeaves> cardLeaves;

  bool any() const { return replyDelayMs != 0 || dropShare > 0 || cardLeaves.has_value(); }
  bool operator==(const Faults&) const = default;
};

}  // namespace vexa::virtual_reader
