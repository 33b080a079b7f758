// The structs whose size the caller sets (QuiboLinkStats...): the library
// fills the whole fields that fit in the caller's size and nothing else, so
// that a struct can grow and a caller built against a shorter one stays safe.
#pragma once

#include <cstddef>
#include <cstring>

// Copies the listed fields of `full` (in the struct's order, the size field
// left out) that end within to->size bytes into *to. False, with nothing
// written, when to is null or not one of them fits.
template <class Sized, class... Field>
bool fillWholeFields(Sized *to, const Sized &full, Field Sized::*...fields) {
  if (!to) return false;
  const size_t size = to->size;
  auto *const into = reinterpret_cast<unsigned char *>(to);
  const auto *const base = reinterpret_cast<const unsigned char *>(&full);
  bool filled = false;
  auto fill = [&]<class F>(F Sized::*field) {
    const auto *const from = reinterpret_cast<const unsigned char *>(&(full.*field));
    const size_t offset = static_cast<size_t>(from - base);
    if (offset + sizeof(F) > size) return;
    std::memcpy(into + offset, from, sizeof(F));
    filled = true;
  };
  (fill(fields), ...);
  return filled;
}
