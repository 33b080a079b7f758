// The four address prompts on their own: what is taken as an address, what is
// asked again, and the end of the input.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "address-prompt.h"

namespace demotest {
namespace {

// Starts with a line end of its own, so a prompt after a message leaves an empty line between
// them. The number counts from 0.
std::string prompt(int i) { return "\r\nInsert the robot address " + std::to_string(i) + ": "; }
const std::string notANumber = "Not a whole number: a robot address is 0 to 65535.\r\n";
const std::string outOfRange = "Out of range: a robot address is 0 to 65535.\r\n";
// Begins with a line end because the cursor still stands behind the unanswered prompt.
const std::string ended = "\r\nNo robot address given: the input has ended.\r\n";

struct Asked {
  bool complete = false;
  // -1 is outside the accepted range, so an address that was never filled in cannot pass for an
  // answer.
  int addresses[4] = {-1, -1, -1, -1};
  std::string output;
};

// Runs the prompts on streams in memory and returns the result, the addresses and everything
// written.
Asked ask(const std::string &input) {
  Asked a;
  // fmemopen wants a buffer it may write to, so the input is copied. The copy has to live until
  // the stream is closed.
  std::string in = input;
  // fmemopen may refuse an empty buffer.
  std::FILE *inFile =
      in.empty() ? std::fopen("/dev/null", "r") : fmemopen(in.data(), in.size(), "r");
  char *out = nullptr;
  size_t outSize = 0;
  std::FILE *outFile = open_memstream(&out, &outSize);
  a.complete = quibodemo::askForAddresses(inFile, outFile, a.addresses);
  // Closing the stream brings out and outSize up to date, so it must come before the text is
  // copied. The buffer belongs to the caller, hence the free.
  std::fclose(outFile);
  std::fclose(inFile);
  a.output.assign(out, outSize);
  std::free(out);
  return a;
}

TEST(AddressPrompt, TakesWholeNumbersInRangeAndAsksAgainForAnythingElse) {
  // The expected output follows one rule: a number already waiting on the line is echoed after its
  // prompt, while the first one on a line is not, as the user's typing showed it. For "1 2 3 4 5"
  // that echoes 2, 3 and 4, and 5 is left over. A refused word drops the rest of its line: in "11
  // x 33", 11 is kept, 33 is lost and 22 from the next line answers prompt 1.
  const struct {
    const char *name, *input;
    int addresses[4];
    std::string output;
  } cases[] = {
      {"one a line",
       "11\n22\n33\n44\n",
       {11, 22, 33, 44},
       prompt(0) + prompt(1) + prompt(2) + prompt(3)},
      {"several on one line answer as many prompts, each shown on its own line",
       "1 2 3 4 5\n",
       {1, 2, 3, 4},
       prompt(0) + prompt(1) + "2\r\n" + prompt(2) + "3\r\n" + prompt(3) + "4\r\n"},
      {"typed ahead in part",
       "1\n2 3\n4\n",
       {1, 2, 3, 4},
       prompt(0) + prompt(1) + prompt(2) + "3\r\n" + prompt(3)},
      {"an empty line, a blank one",
       "\n \t\r\n1\n2\n3\n4\n",
       {1, 2, 3, 4},
       prompt(0) + notANumber + prompt(0) + notANumber + prompt(0) + prompt(1) + prompt(2) +
           prompt(3)},
      {"an empty line after a line of two",
       "1 2\n\n3\n4\n",
       {1, 2, 3, 4},
       prompt(0) + prompt(1) + "2\r\n" + prompt(2) + notANumber + prompt(2) + prompt(3)},
      {"the ends of the range, with a sign",
       "0\n65535\n+7\n-0\n",
       {0, 65535, 7, 0},
       prompt(0) + prompt(1) + prompt(2) + prompt(3)},
      {"a word, and the rest of its line",
       "robot 1\n1\n2\n3\n4\n",
       {1, 2, 3, 4},
       prompt(0) + notANumber + prompt(0) + prompt(1) + prompt(2) + prompt(3)},
      {"no hex, no fraction, no trailing letter",
       "0x10\n1.5\n12ab\n5\n6\n7\n8\n",
       {5, 6, 7, 8},
       prompt(0) + notANumber + prompt(0) + notANumber + prompt(0) + notANumber + prompt(0) +
           prompt(1) + prompt(2) + prompt(3)},
      {"beyond 16 bits, negative, beyond every integer type",
       "65536\n-5\n99999999999999999999999\n9\n8\n7\n6\n",
       {9, 8, 7, 6},
       prompt(0) + outOfRange + prompt(0) + outOfRange + prompt(0) + outOfRange + prompt(0) +
           prompt(1) + prompt(2) + prompt(3)},
      {"a refused answer keeps the addresses taken",
       "11 x 33\n22\n33\n44\n",
       {11, 22, 33, 44},
       prompt(0) + prompt(1) + notANumber + prompt(1) + prompt(2) + prompt(3)},
      {"Windows line ends",
       "11\r\n22\r\n33\r\n44\r\n",
       {11, 22, 33, 44},
       prompt(0) + prompt(1) + prompt(2) + prompt(3)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Asked a = ask(c.input);
    EXPECT_TRUE(a.complete);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.addresses[i], c.addresses[i]) << i;
    // The whole text is compared, so a prompt too many or a missing echo fails even when the
    // addresses are right.
    EXPECT_EQ(a.output, c.output);
  }
}

TEST(AddressPrompt, TheEndOfTheInputEndsTheQuestionsWithAMessage) {
  // The end of the input may come with no line end before it: "abc" is still refused and asked
  // again, and only then does the closing message follow.
  const struct {
    const char *name, *input;
    std::string output;
  } cases[] = {
      {"nothing at all", "", prompt(0) + ended},
      {"two of four", "11 22\n", prompt(0) + prompt(1) + "22\r\n" + prompt(2) + ended},
      {"after a refused word", "11 abc", prompt(0) + prompt(1) + notANumber + prompt(1) + ended},
      {"only blank lines", " \n\t\n",
       prompt(0) + notANumber + prompt(0) + notANumber + prompt(0) + ended},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Asked a = ask(c.input);
    EXPECT_FALSE(a.complete);
    EXPECT_EQ(a.output, c.output);
  }
}

}  // namespace
}  // namespace demotest
