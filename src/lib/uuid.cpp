/*
 * Builds a random identifier from two 64-bit draws, stamps the version and variant bits over them
 * and prints the nibbles in 8-4-4-4-12 groups.
 */
#include "lib/uuid.h"

#include <cstdint>
#include <random>

namespace vesko {

std::string generate_uuid() {
  // Each thread seeds its own generator on its first call, so callers need no lock.
  thread_local std::mt19937_64 rng{[] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }()};
  std::uint64_t hi = rng();
  std::uint64_t lo = rng();
  hi = (hi & 0xffffffffffff0fffULL) | 0x0000000000004000ULL;  // version 4
  lo = (lo & 0x3fffffffffffffffULL) | 0x8000000000000000ULL;  // RFC 4122 variant
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  auto put = [&](std::uint64_t v, int from_nibble, int count) {
    for (int i = 0; i < count; ++i) {
      // Nibble 0 is the highest: nibble 8 is read with a shift of 28.
      int shift = 60 - 4 * (from_nibble + i);
      out.push_back(hex[(v >> shift) & 0xf]);
    }
  };
  put(hi, 0, 8);
  out.push_back('-');
  put(hi, 8, 4);
  out.push_back('-');
  put(hi, 12, 4);
  out.push_back('-');
  put(lo, 0, 4);
  out.push_back('-');
  put(lo, 4, 12);
  return out;
}

}  // namespace vesko
