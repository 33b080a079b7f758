/*
 * Calls the library from C; exits 0 only if address 1 yields -1.
 */
#include <quibolink.h>

int main(void) { return getIdFromAddress(1) == -1 ? 0 : 1; }
