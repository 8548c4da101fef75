// The report of a restore, one type for every card: what the restore did
// with each block or page it was given, and with an ISO/IEC 15693 tag's
// DSFID and AFI.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vexa::cli {

// What a restore did with one block or page: "written", "unchanged",
// "skipped" or "failed", and why when it was not written.
struct Outcome {
  unsigned at;
  std::string status;
  std::string reason;
};
inline constexpr const char* kWritten = "written";
inline constexpr const char* kUnchanged = "unchanged";
inline constexpr const char* kSkipped = "skipped";
inline constexpr const char* kFailed = "failed";
inline constexpr const char* kOutcomeStatuses[] = {kWritten, kUnchanged, kSkipped, kFailed};

// The numbers with this status.
std::vector<int> withStatus(const std::vector<Outcome>& outcomes, const std::string& status);

struct RestoreReport {
  std::vector<Outcome> units;  // the blocks or pages, in number order
  // An ISO/IEC 15693 tag's identifiers, when the file has them (`at` holds
  // the value).
  std::optional<Outcome> dsfid, afi;
  // The writes that failed.
  std::size_t failures() const;
};

}  // namespace vexa::cli
