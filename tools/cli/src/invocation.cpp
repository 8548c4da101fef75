/*
 * Keeps the record of one command's library calls and turns it into messages and JSON. record
 * appends a Call and drops the detail byte whenever the result is 0, so lastDetail,
 * lastFoundNoCard and lastSaysNoCard only ever see a detail from a failed call. throwLast rethrows
 * the newest record as CallFailed, and explain and callsJson translate records through the shared
 * Meanings. The progress pair keeps progressWidth_ as the length of the last line written, so that
 * the next rewrite and the final clear cover all of it.
 */
#include "invocation.h"

#include "vexa.h"
#include "vexa_virtual_reader.h"

namespace vexa::cli {

bool Invocation::lastFoundNoCard() {
  // Only a last result equal to the reader's failed status (1) can mean no card; an empty record
  // or any other result gives false.
  if (calls_.empty() || calls_.back().result != kReaderStatusFailed) return false;
  // A call that hands back no detail byte (MF_Select) cannot say why; the
  // reader's status 1 is then no card, from the virtual reader too.
  return !meanings().virtualReader() || !calls_.back().detail || lastSaysNoCard();
}

bool Invocation::lastSaysNoCard() {
  return !calls_.empty() && calls_.back().detail == virtual_reader::detail::kNoCard &&
         meanings().virtualReader();
}

int Invocation::record(Fn fn, int result, std::optional<std::uint8_t> detail) {
  calls_.push_back(Call{fn, result, result == 0 ? std::nullopt : detail});
  return result;
}

std::optional<std::uint8_t> Invocation::lastDetail() const {
  return calls_.empty() ? std::nullopt : calls_.back().detail;
}

void Invocation::throwLast(std::string context) {
  // The progress line is wiped first so the error message does not land on top of it; at least one
  // call must have been recorded before this is called.
  endProgress();
  const Call& c = calls_.back();
  throw CallFailed(c.fn, c.result, c.detail, std::move(context));
}

std::string Invocation::explain(const CommandFailed& e) {
  const auto* call = dynamic_cast<const CallFailed*>(&e);
  // Failures other than CallFailed already carry their own message.
  if (!call) return e.what();
  return meanings().describe(call->fn(), call->result(), call->detail()) +
         (call->context().empty() ? "" : " (" + call->context() + ")");
}

json Invocation::resultJson(Fn fn, int result, std::optional<std::uint8_t> detail) {
  json out = {{"code", result}, {"meaning", meanings().result(fn, result)}};
  if (detail && result != 0) {
    out["detail"] = {{"code", *detail}};
    if (const auto meaning = meanings().detail(*detail)) out["detail"]["meaning"] = *meaning;
  }
  return out;
}

json Invocation::callsJson() {
  json out = json::array();
  for (const Call& c : calls_) {
    json one = {{"function", std::string(functionName(c.fn))}};
    one.update(resultJson(c.fn, c.result, c.detail));
    out.push_back(std::move(one));
  }
  return out;
}

void Invocation::progress(const std::string& line) {
  if (!progress_) return;
  std::string padded = line;
  // Pads to the previous line's width: writing "ab" after "abcde" appends 3 spaces so the
  // carriage-return rewrite hides the old tail, and the width then becomes 2.
  if (padded.size() < progressWidth_) padded.append(progressWidth_ - padded.size(), ' ');
  progressWidth_ = line.size();
  *progress_ << '\r' << padded << std::flush;
}

void Invocation::endProgress() {
  if (!progress_ || progressWidth_ == 0) return;
  *progress_ << '\r' << std::string(progressWidth_, ' ') << '\r' << std::flush;
  progressWidth_ = 0;
}

}  // namespace vexa::cli
