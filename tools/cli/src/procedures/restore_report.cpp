// The restore report's counts.
#include "procedures/restore_report.h"

namespace vexa::cli {

// Returns the `at` of each outcome whose status is exactly `status`, in the outcomes' own order.
std::vector<int> withStatus(const std::vector<Outcome>& outcomes, const std::string& status) {
  std::vector<int> out;
  for (const Outcome& o : outcomes) {
    if (o.status == status) out.push_back(static_cast<int>(o.at));
  }
  return out;
}

std::size_t RestoreReport::failures() const {
  std::size_t n = withStatus(units, kFailed).size();
  // A DSFID or AFI that is present and failed adds one, as the bool converts to 1.
  for (const auto& id : {dsfid, afi}) n += id && id->status == kFailed;
  return n;
}

}  // namespace vexa::cli
