#pragma once
// FNV-1a over the values of a simulation's state, for the checksum both peers
// of a network game compare. Floats go in by their bit pattern: both peers run
// the same steps on the same values, and every build rounds each step alike
// (engine/StrictFloat.h), so equal states give equal bits.
#include <bit>
#include <cstdint>
#include <string_view>

#include "engine/StrictFloat.h"

namespace framework {

struct StateHash {
  std::uint32_t value = 2166136261u;

  void Byte(std::uint8_t b) {
    value ^= b;
    value *= 16777619u;
  }
  void Int(std::int64_t v) {
    for (int i = 0; i < 8; ++i) Byte(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
  }
  void Float(float f) { Int(std::bit_cast<std::uint32_t>(f)); }
  void Bool(bool b) { Byte(b ? 1 : 0); }
  void Text(std::string_view s) {
    Int(static_cast<std::int64_t>(s.size()));
    for (char c : s) Byte(static_cast<std::uint8_t>(c));
  }
};

}  // namespace framework
