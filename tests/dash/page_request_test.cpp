// The page's messages: what is taken and what is refused, and why.
#include <gtest/gtest.h>

#include "page-request.h"

using dash::PageRequest;

namespace {

// Feeds message texts to dash::parsePageRequest and compares the outcome with a table, then tests
// the length limit and the size of an error text apart. A taken row is checked for its kind, its
// address and whether it counts as a command. A refused row is checked only for a part of the
// reason, so its kind and address are mere filling.
struct RequestCase {
  const char *text;
  bool taken;
  PageRequest::Kind kind;
  int address;        // kWatch: the first robot watched, 0 for none
  const char *error;  // a part of the refusal's reason
};

TEST(PageRequest, TakesThePagesMessagesAndRefusesAnythingElse) {
  using Kind = PageRequest::Kind;
  // Some numbers are chosen to catch a cut-off integer: 4294967397 is 2^32 + 101 and would pass as
  // 101 in 32 bits, and 18446744073709551617 is 2^64 + 1 and would pass as 1. The addresses 65535
  // and 65536 stand on either side of the upper limit, and seven watched robots are one more than
  // allowed.
  const RequestCase cases[] = {
      {R"({"type":"watch","address":101})", true, Kind::kWatch, 101, ""},
      {R"({"type":"watch","address":null})", true, Kind::kWatch, 0, ""},
      {R"({"type":"watch","addresses":[7,101,3]})", true, Kind::kWatch, 7, ""},
      {R"({"type":"watch","addresses":[]})", true, Kind::kWatch, 0, ""},
      {R"({"type":"watch","addresses":[1,2,3,4,5,6,7]})", false, Kind::kWatch, 0, "at most 6"},
      {R"({"type":"watch","addresses":[1,1]})", false, Kind::kWatch, 0, "twice"},
      {R"({"type":"watch","addresses":[1,0]})", false, Kind::kWatch, 0, "address"},
      {R"({"type":"watch","addresses":101})", false, Kind::kWatch, 0, "addresses"},
      {R"({"type":"release","address":9})", true, Kind::kRelease, 9, ""},
      {R"({"type":"release"})", false, Kind::kRelease, 0, "address"},
      {R"({"type":"release-all"})", true, Kind::kReleaseAll, 0, ""},
      {R"({"type":"map","on":true})", true, Kind::kMap, 0, ""},
      {R"({"type":"map","on":1})", false, Kind::kMap, 0, "on: true or false"},
      {R"({"address":65535,"type":"stop","extra":[1,2]})", true, Kind::kStop, 65535, ""},
      {R"({"type":"stop-all"})", true, Kind::kStopAll, 0, ""},
      {R"( {"type":"stop","address":1} )", true, Kind::kStop, 1, ""},
      {R"({"type":"stop","address":null})", false, Kind::kStop, 0, "address"},
      {R"({"type":"stop"})", false, Kind::kStop, 0, "address"},
      {R"({"type":"stop","address":0})", false, Kind::kStop, 0, "address"},
      {R"({"type":"stop","address":65536})", false, Kind::kStop, 0, "address"},
      {R"({"type":"stop","address":-1})", false, Kind::kStop, 0, "address"},
      {R"({"type":"stop","address":18446744073709551617})", false, Kind::kStop, 0, "address"},
      {R"({"type":"stop","address":4294967397})", false, Kind::kStop, 0, "address"},
      {R"({"type":"stop","address":101.5})", false, Kind::kStop, 0, "address"},
      {R"({"type":"stop","address":"101"})", false, Kind::kStop, 0, "address"},
      {R"({"type":"reboot"})", false, Kind::kStop, 0, "unknown 'reboot'"},
      {R"({"type":7})", false, Kind::kStop, 0, "type"},
      {R"({})", false, Kind::kStop, 0, "type"},
      {R"([{"type":"stop-all"}])", false, Kind::kStop, 0, "not a JSON object"},
      {R"("stop-all")", false, Kind::kStop, 0, "not a JSON object"},
      {R"({"type":"stop-all")", false, Kind::kStop, 0, "not JSON"},
      {"", false, Kind::kStop, 0, "not JSON"},
      {R"({"type":"stop-all"} {"type":"stop-all"})", false, Kind::kStop, 0, "not JSON"},
      {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]", false, Kind::kStop,
       0, "not JSON"},
  };
  for (const RequestCase &c : cases) {
    PageRequest request;
    std::string error;
    EXPECT_EQ(dash::parsePageRequest(c.text, request, error), c.taken) << c.text;
    if (c.taken) {
      EXPECT_EQ(request.kind, c.kind) << c.text;
      if (c.kind == Kind::kWatch) {
        // A watch keeps its robots in a list, so a null address and an empty list both show up as
        // 0 here; the other kinds use the single address.
        EXPECT_EQ(request.addresses.empty() ? 0 : request.addresses[0], c.address) << c.text;
      } else {
        EXPECT_EQ(request.address, c.address) << c.text;
      }
      // Watch and map only change what the page is sent; releases and stops, for one robot or all,
      // must report themselves as commands.
      EXPECT_EQ(request.isCommand(), c.kind != Kind::kWatch && c.kind != Kind::kMap) << c.text;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
    }
  }
}

TEST(PageRequest, RefusesAMessageLongerThanTheLimitUnread) {
  std::string text = R"({"type":"stop-all","pad":")";
  // The padding alone is as long as the limit, so the whole text is surely over it. It is
  // otherwise well-formed JSON, which leaves the length as the reason expected below.
  text += std::string(dash::kMaxPageMessageBytes, 'x') + "\"}";
  PageRequest request;
  std::string error;
  EXPECT_FALSE(dash::parsePageRequest(text, request, error));
  EXPECT_NE(error.find("longer than"), std::string::npos) << error;
}

TEST(PageRequest, EchoesOnlyAShortPrintablePartOfAnUnknownType) {
  // The doubled backslash puts a JSON escape into the text, so the control character appears only
  // once the message has been parsed.
  const std::string text = R"({"type":")" + std::string(200, 'z') + "\\u0007\"}";
  PageRequest request;
  std::string error;
  EXPECT_FALSE(dash::parsePageRequest(text, request, error));
  // The type has 200 letters, so an error under 60 characters shows that it was cut and not
  // repeated whole.
  EXPECT_LT(error.size(), 60u) << error;
}

}  // namespace
