#pragma once
// Values by frame number in a fixed number of slots, for a session that keeps
// a window of recent frames and allocates nothing: a slot holds the value of
// the frame it is tagged with, and any other frame reads as no value.
#include <array>
#include <cstddef>
#include <cstdint>

namespace framework {

template <class T, std::size_t N>
class FrameRing {
 public:
  static constexpr std::size_t kSlots = N;

  void Put(std::int64_t frame, const T& value) {
    Slot& slot = slots_[Index(frame)];
    slot.frame = frame;
    slot.value = value;
  }
  // The value of `frame`, or null when its slot holds another frame's (or none).
  const T* Find(std::int64_t frame) const {
    const Slot& slot = slots_[Index(frame)];
    return slot.frame == frame ? &slot.value : nullptr;
  }
  bool Has(std::int64_t frame) const { return Find(frame) != nullptr; }
  // The value of `frame`, or T's default.
  T Get(std::int64_t frame) const {
    const T* value = Find(frame);
    return value ? *value : T{};
  }

 private:
  static std::size_t Index(std::int64_t frame) { return static_cast<std::size_t>(frame) % N; }
  struct Slot {
    std::int64_t frame = -1;
    T value{};
  };
  std::array<Slot, N> slots_{};
};

}  // namespace framework
