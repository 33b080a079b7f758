// Reading the robot addresses one word at a time, strictly: a word that is not
// a whole number in range is never taken for one, nor is an empty line.
#include "address-prompt.h"

#include <cctype>
#include <string>

namespace quibodemo {
namespace {

enum class Answer { address, notANumber, outOfRange, endOfInput };

// Blanks within a line; the line end is told apart from them.
bool isBlank(int c) { return c != EOF && c != '\n' && std::isspace(static_cast<unsigned char>(c)); }
bool isSpace(int c) { return c != EOF && std::isspace(static_cast<unsigned char>(c)); }

int skipBlanks(std::FILE *in) {
  int c = std::getc(in);
  while (isBlank(c)) c = std::getc(in);
  return c;
}

// The next whitespace-separated word of the line as an address; a line with
// no word on it is no address. The value stops growing past the range, so
// that no length of digits can overflow it.
Answer readAnswer(std::FILE *in, int &address) {
  int c = skipBlanks(in);
  if (c == EOF) return Answer::endOfInput;
  if (c == '\n') {
    std::ungetc(c, in);  // dropped with the rest of the line
    return Answer::notANumber;
  }
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = std::getc(in);
  }
  bool digits = false, other = false;
  long value = 0;
  for (; c != EOF && !isSpace(c); c = std::getc(in)) {
    if (c >= '0' && c <= '9') {
      digits = true;
      if (value <= kHighestAddress) value = 10 * value + (c - '0');
    } else {
      other = true;
    }
  }
  if (c != EOF) std::ungetc(c, in);  // the line end tells where the line stops
  if (!digits || other) return Answer::notANumber;
  if (negative && value != 0) return Answer::outOfRange;
  if (value > kHighestAddress) return Answer::outOfRange;
  address = static_cast<int>(value);
  return Answer::address;
}

void dropRestOfLine(std::FILE *in) {
  for (int c = std::getc(in); c != EOF && c != '\n'; c = std::getc(in)) {
  }
}

// After an answer: true when more words follow on its line (typed ahead for
// the next prompts), false when the line has ended and been read.
bool moreOnTheLine(std::FILE *in) {
  const int c = skipBlanks(in);
  if (c == EOF || c == '\n') return false;
  std::ungetc(c, in);
  return true;
}

}  // namespace

bool askForAddresses(std::FILE *in, std::FILE *out, int (&addresses)[4]) {
  // Whether the next answer was typed ahead, on the line of an earlier one.
  bool typedAhead = false;
  for (int i = 0; i < 4;) {
    std::fprintf(out, "\r\nInsert the robot address %d: ", i);
    std::fflush(out);
    switch (readAnswer(in, addresses[i])) {
      case Answer::address:
        // The terminal echoed the user's own line end; a typed-ahead answer
        // is shown, and its line ended, as if typed there.
        if (typedAhead) std::fprintf(out, "%d\r\n", addresses[i]);
        typedAhead = moreOnTheLine(in);
        ++i;
        break;
      case Answer::notANumber:
        std::fprintf(out, "Not a whole number: a robot address is 0 to %d.\r\n", kHighestAddress);
        dropRestOfLine(in);
        typedAhead = false;
        break;
      case Answer::outOfRange:
        std::fprintf(out, "Out of range: a robot address is 0 to %d.\r\n", kHighestAddress);
        dropRestOfLine(in);
        typedAhead = false;
        break;
      case Answer::endOfInput:
        std::fprintf(out, "\r\nNo robot address given: the input has ended.\r\n");
        std::fflush(out);
        return false;
    }
  }
  std::fflush(out);
  return true;
}

}  // namespace quibodemo
