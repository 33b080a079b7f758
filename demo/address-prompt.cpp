// Reading the robot addresses one word at a time, strictly: a word that is not
// a whole number in range is never taken for one.
#include "address-prompt.h"

#include <cctype>
#include <string>

namespace quibodemo {
namespace {

enum class Answer { address, notANumber, outOfRange, endOfInput };

bool isSpace(int c) { return c != EOF && std::isspace(static_cast<unsigned char>(c)); }

// The next whitespace-separated word as an address. The value stops growing
// past the range, so that no length of digits can overflow it.
Answer readAnswer(std::FILE *in, int &address) {
  int c = std::getc(in);
  while (isSpace(c)) c = std::getc(in);
  if (c == EOF) return Answer::endOfInput;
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

}  // namespace

bool askForAddresses(std::FILE *in, std::FILE *out, int (&addresses)[4]) {
  for (int i = 0; i < 4;) {
    std::fprintf(out, "\r\nInsert the robot address %d: ", i);
    std::fflush(out);
    switch (readAnswer(in, addresses[i])) {
      case Answer::address:
        ++i;
        break;
      case Answer::notANumber:
        std::fprintf(out, "Not a whole number: a robot address is 0 to %d.\r\n", kHighestAddress);
        dropRestOfLine(in);
        break;
      case Answer::outOfRange:
        std::fprintf(out, "Out of range: a robot address is 0 to %d.\r\n", kHighestAddress);
        dropRestOfLine(in);
        break;
      case Answer::endOfInput:
        std::fprintf(out, "\r\nNo robot address given: the input has ended.\r\n");
        std::fflush(out);
        return false;
    }
  }
  return true;
}

}  // namespace quibodemo
