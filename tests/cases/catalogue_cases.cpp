// Cases derived row by row from the catalogue of the exports
// (api/catalogue_rows.h): every refusal, the result for a reply from another
// address and for a failed write, the status-1 detail byte, which caller
// inputs a call may overwrite, and the request frame each call sends. The library is written by
// hand; these cases hold it and the catalogue to each other, so a drift in either fails here.
#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "case.h"
#include "catalogue.h"

namespace vexa::test {
namespace {

using catalogue::Field;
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

int64_t sizeValue(const Function& f, const Values& values, int param) {
  const int64_t v = values.at(std::string(f.params[static_cast<size_t>(param)].name));
  return v < 0 ? 0 : (v > kMostBufferBytes ? kMostBufferBytes : v);
}

// The bytes a buffer needs, by the catalogue's size for these values.
size_t bufferSize(const Function& f, const Param& p, const Values& values) {
  const catalogue::Size& s = p.size;
  switch (s.kind) {
    case catalogue::SizeKind::kTimes:
    case catalogue::SizeKind::kParam:
      return static_cast<size_t>(s.n * sizeValue(f, values, s.param));
    case catalogue::SizeKind::kMax:
      return static_cast<size_t>(std::max<int64_t>(sizeValue(f, values, s.param), s.n));
    default:
      return static_cast<size_t>(s.n);
  }
}

Values ordinaryValues(const Function& f) {
  Values values;
  for (const Param& p : f.params) {
    if (!p.isBuffer()) values[std::string(p.name)] = kOrdinaryValue;
  }
  return values;
}

// A call with these byte and int arguments; input buffers hold a counting
// run, output buffers the untouched fill.
CallBuilder callWith(const Function& f, const Values& values) {
  std::vector<ArgumentGiven> args;
  for (const Param& p : f.params) {
    if (!p.isBuffer()) {
      args.push_back(val(static_cast<uint32_t>(values.at(std::string(p.name)))));
    } else if (p.isInput()) {
      args.push_back(in(sequence(bufferSize(f, p, values), kInputFirst)));
    } else {
      args.push_back(out(bufferSize(f, p, values)));
    }
  }
  return CallBuilder(std::string(f.name), args);
}

std::string nameOf(const Function& f, int param) {
  return std::string(f.params[static_cast<size_t>(param)].name);
}

std::string text(int64_t value) { return std::to_string(value); }

void addRefusalCases(const Function& f, const Refusal& r, CaseList& list) {
  Values values = ordinaryValues(f);
  const std::string name = std::string(f.name);
  const std::string param = nameOf(f, r.param);
  std::string where;
  if (!r.when.always()) {
    const std::string other = nameOf(f, r.when.param);
    values[other] = r.when.equal ? r.when.value : r.when.value ^ kByteMax;
    where = " with " + other + " " + text(values[other]);
  }
  const bool isInt = f.params[static_cast<size_t>(r.param)].kind == Kind::kInt;
  const int64_t typeMin = isInt ? kIntMin : 0;
  const int64_t typeMax = isInt ? kIntMax : kByteMax;
  std::set<int64_t> refused;
  if (r.lowest > typeMin) refused.insert({typeMin, r.lowest - 1});
  if (r.highest < typeMax) refused.insert({r.highest + 1, typeMax});
  for (const int64_t value : refused) {
    values[param] = value;
    list.push_back(makeCase(name + " refuses " + param + " " + text(value) + where,
                            callWith(f, values)
                                .replies(reply(kStatusOk, kFullReplyData))
                                .sendsNothing()
                                .returns(r.result)));
  }
  for (const int64_t value : {r.lowest, r.highest}) {
    values[param] = value;
    list.push_back(makeCase(name + " sends " + param + " " + text(value) + where,
                            callWith(f, values)
                                .replies(replyFrom(kForeignAddress, kForeignStatus, kFullReplyData))
                                .sendsAFrame()
                                .returns(catalogue::foreignResult(f.foreign, kForeignStatus))));
  }
}

void addForeignCases(const Function& f, CaseList& list) {
  const CallBuilder call = callWith(f, ordinaryValues(f));
  const std::string name = std::string(f.name);
  if (f.foreign == catalogue::Foreign::kNone) {
    list.push_back(
        makeCase(name + " makes no exchange",
                 CallBuilder(call).replies(reply(kStatusOk)).sendsNothing().returnsAnything()));
    return;
  }
  list.push_back(makeCase(name + " answered from another address writes nothing",
                          CallBuilder(call)
                              .replies(replyFrom(kForeignAddress, kForeignStatus, kFullReplyData))
                              .sendsAFrame()
                              .returns(catalogue::foreignResult(f.foreign, kForeignStatus))));
  list.push_back(
      makeCase(name + " after a failed write writes nothing",
               CallBuilder(call)
                   .replies(reply(kStatusOk, kFullReplyData))
                   .writeFails()
                   .sendsAFrame()
                   .returns(catalogue::foreignResult(f.foreign, kFailedExchangeStatus))));
}

// Status 1 puts D[0] in the detail parameter's first byte and nothing else.
void addDetailCase(const Function& f, CaseList& list) {
  if (f.detail == catalogue::kNoParameter) return;
  list.push_back(
      makeCase(std::string(f.name) + " status 1 puts D[0] in " + nameOf(f, f.detail) + "[0] only",
               callWith(f, ordinaryValues(f))
                   .replies(reply(kStatusOne, kFullReplyData))
                   .sendsAFrame()
                   .returnsAnything()
                   .writes(f.detail, {kDataFirst})));
}

// On status 0 and 1, no caller input changes outside the row's overwrites;
// the listed bytes do change, on status 1 when they are the detail byte and
// on status 0 otherwise.
void addOverwriteCases(const Function& f, CaseList& list) {
  bool takesInput = false;
  for (const Param& p : f.params) takesInput = takesInput || p.isInput();
  if (!takesInput) return;
  const Values values = ordinaryValues(f);
  for (const uint8_t status : {kStatusOk, kStatusOne}) {
    CallBuilder call =
        callWith(f, values).replies(reply(status, kFullReplyData)).sendsAFrame().returnsAnything();
    for (size_t i = 0; i < f.params.size(); ++i) {
      const Param& p = f.params[i];
      if (p.kind == Kind::kOut) {
        call.checks(static_cast<int>(i), 0, bufferSize(f, p, values), ByteCheck::kAny);
      }
    }
    for (const catalogue::Overwrite& r : f.overwrites) {
      const uint8_t writingStatus = r.param == f.detail ? kStatusOne : kStatusOk;
      call.checks(r.param, static_cast<size_t>(r.first), static_cast<size_t>(r.last - r.first + 1),
                  status == writingStatus ? ByteCheck::kChanged : ByteCheck::kAny);
    }
    const std::string what = f.overwritesText.empty() ? "no input" : std::string(f.overwritesText);
    list.push_back(makeCase(
        std::string(f.name) + " status " + text(status) + " overwrites " + what + " only", call));
  }
}

// The frame is the row's request: its command code, each field from its
// parameter or constant (those whose condition fails left out), and its LEN;
// with ordinary values and, for a conditional field, with its condition met.
// The reply comes from another address, so that no buffer changes.
// A byte the function chooses itself is not predicted: those rows are left
// to their family's cases.
void addRequestCases(const Function& f, CaseList& list) {
  if (f.command == catalogue::kNoCommand) return;
  for (const Field& field : f.request) {
    if (field.source == catalogue::Source::kChosen) return;
  }
  std::vector<Values> variants = {ordinaryValues(f)};
  for (const Field& field : f.request) {
    if (field.when.always()) continue;
    Values met = ordinaryValues(f);
    met[nameOf(f, field.when.param)] = field.when.value;
    variants.push_back(met);
  }
  for (const Values& values : variants) {
    Bytes fields;
    std::string what;
    for (const Field& field : f.request) {
      if (!field.when.always()) {
        const bool equal = values.at(nameOf(f, field.when.param)) == field.when.value;
        if (equal != field.when.equal) continue;
      }
      what += " " + std::string(field.name);
      if (field.source == catalogue::Source::kConstant) {
        fields.push_back(static_cast<uint8_t>(field.value));
        continue;
      }
      const Param& p = f.params[static_cast<size_t>(field.param)];
      if (!p.isBuffer()) {
        fields.push_back(static_cast<uint8_t>(values.at(std::string(p.name)) & kByteMax));
        continue;
      }
      Param sized = p;
      sized.size = field.size;
      const Bytes sent = sequence(bufferSize(f, sized, values), kInputFirst);
      fields.insert(fields.end(), sent.begin(), sent.end());
    }
    const int64_t len = f.lenParam == catalogue::kNoParameter
                            ? static_cast<int64_t>(fields.size()) + 1
                            : values.at(nameOf(f, f.lenParam)) + f.lenAbove;
    list.push_back(makeCase(std::string(f.name) + " sends its request:" + what,
                            callWith(f, values)
                                .replies(replyFrom(kForeignAddress, kForeignStatus, kFullReplyData))
                                .sends(commandFrame(static_cast<uint8_t>(len & kByteMax),
                                                    static_cast<uint8_t>(f.command), fields))
                                .returnsAnything()));
  }
}

}  // namespace

VEXA_CASES(catalogue) {
  for (const Function& f : catalogue::functions()) {
    for (const Refusal& r : f.refusals) addRefusalCases(f, r, list);
    addForeignCases(f, list);
    addDetailCase(f, list);
    addOverwriteCases(f, list);
    addRequestCases(f, list);
  }
}

}  // namespace vexa::test
