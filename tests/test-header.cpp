// The program that GoogleTest's precompiled header is built with; it has no
// tests of its own.
#include <gtest/gtest.h>
