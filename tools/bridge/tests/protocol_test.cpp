#include "protocol.h"

#include <gtest/gtest.h>

#include <vector>

#include "host_arguments.h"

namespace vexa::bridge {
namespace {

Request writeOf(std::string frame) {
  Request request;
  request.kind = Kind::write;
  request.count = static_cast<std::int32_t>(frame.size());
  request.bytes = std::move(frame);
  return request;
}

TEST(Protocol, RequestsAnswersAndGreetingsComeBackAsSent) {
  Request read;
  read.kind = Kind::read;
  read.channel = -7;
  read.count = 248;
  read.bytes.assign(248, '\x01');
  for (const Request& sent : {writeOf("\xAA\x00\x01\x86\x87\xBB"), read}) {
    const auto received = decodeRequest(encodeRequest(sent));
    ASSERT_TRUE(received);
    EXPECT_EQ(received->kind, sent.kind);
    EXPECT_EQ(received->channel, sent.channel);
    EXPECT_EQ(received->count, sent.count);
    EXPECT_EQ(received->bytes, sent.bytes);
  }
  const auto answer = decodeAnswer(encodeAnswer({-3, read.bytes}), read);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->result, -3);
  EXPECT_EQ(answer->bytes, read.bytes);
  const auto hello = decodeHello(encodeHello({Hello::noTransport, "no such file"}));
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->status, Hello::noTransport);
  EXPECT_EQ(hello->text, "no such file");
}

TEST(Protocol, ARequestCarriesWhatItsCountSays) {
  struct Case {
    std::int32_t count;
    bool nullBuffer;
    std::size_t bytes;
    bool accepted;
  };
  for (const Case& c : std::vector<Case>{
           {6, false, 6, true},
           {6, false, 5, false},  // a byte missing
           {6, false, 7, false},  // a byte too many
           {6, true, 0, true},    // no buffer: nothing carried, the count as passed
           {6, true, 6, false},
           {0, false, 0, true},
           {-1, false, 0, true},
           {kMaxBytes, false, kMaxBytes, true},
           {kMaxBytes + 1, false, kMaxBytes + 1, false},  // more than the bridge carries
       }) {
    Request request = writeOf(std::string(c.bytes, 'x'));
    request.count = c.count;
    request.nullBuffer = c.nullBuffer;
    EXPECT_EQ(decodeRequest(encodeRequest(request)).has_value(), c.accepted)
        << c.count << " " << c.nullBuffer << " " << c.bytes;
  }
}

TEST(Protocol, MessagesOfAnotherKindOrCutShortAreRefused) {
  const Request write = writeOf("\xAA\x00\x01\x86\x87\xBB");
  const std::string request = encodeRequest(write);
  EXPECT_FALSE(decodeRequest(request.substr(0, request.size() - 1)));
  EXPECT_FALSE(decodeRequest(request + '\0'));
  EXPECT_FALSE(decodeRequest(encodeAnswer({0, {}})));
  EXPECT_FALSE(decodeRequest({}));
  std::string flags = request;
  flags[12] = '\x02';  // an unknown flag
  EXPECT_FALSE(decodeRequest(flags));
  // A write's answer carries no bytes; a read's exactly its request's.
  EXPECT_FALSE(decodeAnswer(encodeAnswer({6, "x"}), write));
  EXPECT_FALSE(decodeAnswer(encodeRequest(write), write));
  std::string hello = encodeHello({Hello::ready, "C:\\x86\\Tevra.dll"});
  hello[4] = '\x09';  // another protocol version
  EXPECT_FALSE(decodeHello(hello));
}

TEST(HostArguments, WrittenAndReadBack) {
  const HostArguments sent{4242, "\\\\.\\pipe\\vexa-bridge-4242-00FF",
                           "C:\\Program Files\\Reader\\x86\\Tevra.dll"};
  const std::string line = hostCommandLine("C:\\vexa\\tevra-host32.exe", sent);
  EXPECT_EQ(line,
            "\"C:\\vexa\\tevra-host32.exe\" --parent 4242 --pipe \"\\\\.\\pipe\\vexa-bridge-4242-"
            "00FF\" --transport \"C:\\Program Files\\Reader\\x86\\Tevra.dll\"");
  const auto read =
      parseHostArguments({"--transport", sent.transport, "--parent", "4242", "--pipe", sent.pipe});
  ASSERT_TRUE(read);
  EXPECT_EQ(read->parent, sent.parent);
  EXPECT_EQ(read->pipe, sent.pipe);
  EXPECT_EQ(read->transport, sent.transport);
  for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
           {},
           {"--parent", "12x", "--pipe", "p", "--transport", "t"},
           {"--parent", "1", "--parent", "1", "--pipe", "p", "--transport", "t"},
           {"--parent", "1", "--pipe", "p", "--transport"},
           {"--parent", "1", "--pipe", "p", "--colour", "t"},
       }) {
    EXPECT_FALSE(parseHostArguments(wrong));
  }
}

}  // namespace
}  // namespace vexa::bridge
