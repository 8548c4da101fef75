// Cases derived row by row from the catalogue of the exports
// (api/functions.def): every refusal, the result for a reply from another
// address and for a failed write, the status-1 detail byte, and which caller
// inputs a call may overwrite. The library is written by hand; these cases
// hold it and the catalogue to each other, so a drift in either fails here.
#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "case.h"
#include "catalogue.h"

namespace vexa::test {
namespace {

using catalogue::Function;
using catalogue::Kind;
using catalogue::Param;
using catalogue::Refusal;

using Values = std::map<std::string, int64_t>;

// Every byte and int argument that a case does not choose: inside every
// refusal's range.
constexpr int64_t kOrdinaryValue = 1;
constexpr int64_t kByteMax = 0xFF;
constexpr int64_t kIntMin = INT_MIN;
constexpr int64_t kIntMax = INT_MAX;
// Caller input bytes count up from here, reply data bytes from kDataFirst:
// the two runs never meet within a buffer, so a byte the reply lands on
// always changes.
constexpr uint8_t kInputFirst = 0xC0;
constexpr uint8_t kDataFirst = 0x30;
constexpr size_t kFullData = 126;  // reply LEN 0x7F
constexpr uint8_t kForeignAddress = 0x01;
constexpr uint8_t kForeignStatus = 0x6A;
// The status byte a function reads after a failed write.
constexpr uint8_t kFailedExchangeStatus = 0x01;
constexpr uint8_t kStatusOk = 0x00;
constexpr uint8_t kStatusOne = 0x01;
// Sizes that depend on an argument are cut here: past any frame, and a
// refused call reads none of its buffers.
constexpr int64_t kMostBufferBytes = 256;

const Bytes kFullReplyData = sequence(kFullData, kDataFirst);

int64_t sizeValue(const Values& values, const std::string& name) {
  const int64_t v = values.at(name);
  return v < 0 ? 0 : (v > kMostBufferBytes ? kMostBufferBytes : v);
}

// The bytes a buffer needs, by the catalogue's size rule for these values.
size_t bufferSize(const Param& p, const Values& values) {
  const std::string& s = p.size;
  if (s.rfind("<=", 0) == 0) return std::stoul(s.substr(2));
  if (s.rfind("max(", 0) == 0) {
    const size_t comma = s.find(',');
    const int64_t floor = std::stol(s.substr(comma + 1));
    return static_cast<size_t>(std::max(sizeValue(values, s.substr(4, comma - 4)), floor));
  }
  const size_t star = s.find('*');
  if (star != std::string::npos) {
    return std::stoul(s.substr(0, star)) *
           static_cast<size_t>(sizeValue(values, s.substr(star + 1)));
  }
  if (std::isdigit(static_cast<unsigned char>(s.front()))) return std::stoul(s);
  return static_cast<size_t>(sizeValue(values, s));
}

Values ordinaryValues(const Function& f) {
  Values values;
  for (const Param& p : f.params) {
    if (!p.isBuffer()) values[p.name] = kOrdinaryValue;
  }
  return values;
}

// A call with these byte and int arguments; input buffers hold a counting
// run, output buffers the untouched fill.
CallBuilder callWith(const Function& f, const Values& values) {
  std::vector<ArgumentGiven> args;
  for (const Param& p : f.params) {
    if (!p.isBuffer()) {
      args.push_back(val(static_cast<uint32_t>(values.at(p.name))));
    } else if (p.isInput()) {
      args.push_back(in(sequence(bufferSize(p, values), kInputFirst)));
    } else {
      args.push_back(out(bufferSize(p, values)));
    }
  }
  return CallBuilder(f.name, args);
}

// "key[0..3], data[0]": each range as parameter, first and last index.
struct Range {
  std::string param;
  size_t first;
  size_t last;
};
std::vector<Range> rangesOf(const std::string& overwrites) {
  std::vector<Range> ranges;
  size_t at = 0;
  while (at < overwrites.size()) {
    const size_t open = overwrites.find('[', at);
    const size_t close = overwrites.find(']', open);
    if (open == std::string::npos || close == std::string::npos) {
      throw std::logic_error("malformed overwrites: " + overwrites);
    }
    const std::string index = overwrites.substr(open + 1, close - open - 1);
    const size_t dots = index.find("..");
    const size_t first = std::stoul(index.substr(0, dots));
    const size_t last = dots == std::string::npos ? first : std::stoul(index.substr(dots + 2));
    const size_t name = overwrites.find_first_not_of(", ", at);
    ranges.push_back({overwrites.substr(name, open - name), first, last});
    at = close + 1;
  }
  return ranges;
}

std::string text(int64_t value) { return std::to_string(value); }

void addRefusalCases(const Function& f, const Refusal& r, CaseList& list) {
  Values values = ordinaryValues(f);
  std::string where;
  if (!r.when.other.empty()) {
    values[r.when.other] = r.when.equal ? r.when.value : r.when.value ^ kByteMax;
    where = " with " + r.when.other + " " + text(values[r.when.other]);
  }
  const bool isInt = f.params[static_cast<size_t>(f.indexOf(r.param))].kind == Kind::kInt;
  const int64_t typeMin = isInt ? kIntMin : 0;
  const int64_t typeMax = isInt ? kIntMax : kByteMax;
  std::set<int64_t> refused;
  if (r.lowest > typeMin) refused.insert({typeMin, r.lowest - 1});
  if (r.highest < typeMax) refused.insert({r.highest + 1, typeMax});
  for (const int64_t value : refused) {
    values[r.param] = value;
    list.push_back(makeCase(f.name + " refuses " + r.param + " " + text(value) + where,
                            callWith(f, values)
                                .replies(reply(kStatusOk, kFullReplyData))
                                .sendsNothing()
                                .returns(r.code)));
  }
  for (const int64_t value : {r.lowest, r.highest}) {
    values[r.param] = value;
    list.push_back(makeCase(f.name + " sends " + r.param + " " + text(value) + where,
                            callWith(f, values)
                                .replies(replyFrom(kForeignAddress, kForeignStatus, kFullReplyData))
                                .sendsAFrame()
                                .returns(catalogue::foreignResult(f.foreign, kForeignStatus))));
  }
}

void addForeignCases(const Function& f, CaseList& list) {
  const CallBuilder call = callWith(f, ordinaryValues(f));
  if (f.foreign == catalogue::Foreign::kNone) {
    list.push_back(
        makeCase(f.name + " makes no exchange",
                 CallBuilder(call).replies(reply(kStatusOk)).sendsNothing().returnsAnything()));
    return;
  }
  list.push_back(makeCase(f.name + " answered from another address writes nothing",
                          CallBuilder(call)
                              .replies(replyFrom(kForeignAddress, kForeignStatus, kFullReplyData))
                              .sendsAFrame()
                              .returns(catalogue::foreignResult(f.foreign, kForeignStatus))));
  list.push_back(
      makeCase(f.name + " after a failed write writes nothing",
               CallBuilder(call)
                   .replies(reply(kStatusOk, kFullReplyData))
                   .writeFails()
                   .sendsAFrame()
                   .returns(catalogue::foreignResult(f.foreign, kFailedExchangeStatus))));
}

// Status 1 puts D[0] in the detail parameter's first byte and nothing else.
void addDetailCase(const Function& f, CaseList& list) {
  if (f.detail == "none") return;
  list.push_back(makeCase(f.name + " status 1 puts D[0] in " + f.detail + "[0] only",
                          callWith(f, ordinaryValues(f))
                              .replies(reply(kStatusOne, kFullReplyData))
                              .sendsAFrame()
                              .returnsAnything()
                              .writes(f.indexOf(f.detail), {kDataFirst})));
}

// On status 0 and 1, no caller input changes outside the row's overwrites;
// the listed bytes do change, on status 1 when they are the detail byte and
// on status 0 otherwise.
void addOverwriteCases(const Function& f, CaseList& list) {
  bool takesInput = false;
  for (const Param& p : f.params) takesInput = takesInput || p.isInput();
  if (!takesInput) return;
  const Values values = ordinaryValues(f);
  const std::vector<Range> ranges = rangesOf(f.overwrites);
  for (const uint8_t status : {kStatusOk, kStatusOne}) {
    CallBuilder call =
        callWith(f, values).replies(reply(status, kFullReplyData)).sendsAFrame().returnsAnything();
    for (size_t i = 0; i < f.params.size(); ++i) {
      const Param& p = f.params[i];
      if (p.kind == Kind::kOut) {
        call.checks(static_cast<int>(i), 0, bufferSize(p, values), ByteCheck::kAny);
      }
    }
    for (const Range& r : ranges) {
      const uint8_t writingStatus = r.param == f.detail ? kStatusOne : kStatusOk;
      call.checks(f.indexOf(r.param), r.first, r.last - r.first + 1,
                  status == writingStatus ? ByteCheck::kChanged : ByteCheck::kAny);
    }
    const std::string what = f.overwrites.empty() ? "no input" : f.overwrites;
    list.push_back(
        makeCase(f.name + " status " + text(status) + " overwrites " + what + " only", call));
  }
}

}  // namespace

VEXA_CASES(catalogue) {
  for (const Function& f : catalogue::functions()) {
    for (const Refusal& r : f.refusals) addRefusalCases(f, r, list);
    addForeignCases(f, list);
    addDetailCase(f, list);
    addOverwriteCases(f, list);
  }
}

}  // namespace vexa::test
