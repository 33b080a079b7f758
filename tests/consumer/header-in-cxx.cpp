// The public header in a C++ program: it compiles with the project's warnings
// and its functions link with C names.
#include <quibolink.h>

#include <cstdio>

int main() {
  const int addresses[] = {17, 42};
  setRobotAddresses(addresses, 2);
  if (getIdFromAddress(42) != 1 || computeVerticalAngle(0, -3) != 180) {
    std::puts("quibolink answers differently from C++");
    return 1;
  }
  return 0;
}
