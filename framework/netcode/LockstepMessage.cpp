/*
 * Packs a lockstep message into bytes and reads it back. Frame numbers travel as their low 32 bits
 * and are widened again around a frame the receiver supplies. Inputs are stored sparsely: two bit
 * masks tell which frames have an option or buttons, and values follow for those alone. Encoder
 * and decoder must keep the same field order, since nothing in the bytes names a field.
 */
#include "framework/netcode/LockstepMessage.h"

#include <algorithm>
#include <array>

namespace framework {

namespace {

// The decoder rejects any other value, so a change of layout needs a new number here.
constexpr std::uint8_t kVersion = 3;
// Rounded up to whole bytes: nine frames would need two.
constexpr std::size_t kMaskBytes = (kMaxFramesPerMessage + 7) / 8;
constexpr std::uint8_t kLeaving = 1, kDesync = 2;

// Lowest byte first, whatever the machine: 0x01020304 goes out as 04 03 02 01.
void PutU32(MessageBytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Reads in sequence with a bounds check before each value; a failed read returns false and does
// not advance. It refers to the bytes without copying them, so they must outlive it.
class Reader {
 public:
  explicit Reader(const MessageBytes& b) : b_(b) {}
  bool U8(std::uint8_t& v) {
    if (pos_ + 1 > b_.size()) return false;
    v = b_[pos_++];
    return true;
  }
  bool U16(std::uint16_t& v) {
    if (pos_ + 2 > b_.size()) return false;
    v = static_cast<std::uint16_t>(b_[pos_] | (b_[pos_ + 1] << 8));
    pos_ += 2;
    return true;
  }
  bool U32(std::uint32_t& v) {
    if (pos_ + 4 > b_.size()) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b_[pos_ + static_cast<std::size_t>(i)]) << (8 * i);
    pos_ += 4;
    return true;
  }
  bool AtEnd() const { return pos_ == b_.size(); }

 private:
  const MessageBytes& b_;
  std::size_t pos_ = 0;
};

// The full frame number closest to `near` whose low 32 bits are `wire`.
std::int64_t Unwrap(std::uint32_t wire, std::int64_t near) {
  // The unsigned difference read as signed picks the shorter way round. With near at 4294967298
  // (low bits 2) and wire 4294967295, it is -3, giving 4294967295. The result is right while the
  // true frame lies within about 2^31 of near.
  const auto diff = static_cast<std::int32_t>(wire - static_cast<std::uint32_t>(near));
  return near + diff;
}

}  // namespace

void EncodeLockstepMessage(const LockstepMessage& m, MessageBytes& out) {
  // Inputs beyond the limit are left out, and the count written below matches what is sent.
  const std::size_t count = std::min(m.inputs.size(), kMaxFramesPerMessage);
  const std::size_t maskBytes = (count + 7) / 8;
  out.clear();
  out.reserve(28 + 2 * maskBytes + 3 * count);
  out.push_back(kVersion);
  PutU32(out, static_cast<std::uint32_t>(m.ack));
  PutU32(out, static_cast<std::uint32_t>(m.firstFrame));
  out.push_back(static_cast<std::uint8_t>(count));
  // Presence masks first: most frames of a menu carry nothing.
  std::array<std::uint8_t, kMaskBytes> optionMask{}, buttonMask{};
  for (std::size_t i = 0; i < count; ++i) {
    // Frame 10 of the message lands in byte 1, bit 2.
    if (m.inputs[i].option) optionMask[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    if (m.inputs[i].buttons) buttonMask[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
  }
  out.insert(out.end(), optionMask.begin(), optionMask.begin() + static_cast<std::ptrdiff_t>(maskBytes));
  out.insert(out.end(), buttonMask.begin(), buttonMask.begin() + static_cast<std::ptrdiff_t>(maskBytes));
  for (std::size_t i = 0; i < count; ++i)
    if (m.inputs[i].option) out.push_back(static_cast<std::uint8_t>(*m.inputs[i].option));
  for (std::size_t i = 0; i < count; ++i)
    if (const auto b = m.inputs[i].buttons) {
      // Low byte first, as U16 reads it.
      out.push_back(static_cast<std::uint8_t>(b & 0xff));
      out.push_back(static_cast<std::uint8_t>(b >> 8));
    }
  PutU32(out, static_cast<std::uint32_t>(m.checksumFrame));
  PutU32(out, m.checksum);
  PutU32(out, static_cast<std::uint32_t>(m.frame));
  // A negative value travels as its two's complement byte: -3 is sent as 253 and cast back when
  // read.
  out.push_back(static_cast<std::uint8_t>(m.advantage));
  // The confirmed frame as its distance below `frame` (within the window in a
  // fight): a distance cut at 255 understates it, which is the safe side.
  out.push_back(static_cast<std::uint8_t>(std::clamp<std::int64_t>(m.frame - m.confirmed, 0, 255)));
  // One byte of flags for what follows: the leave, then the desync.
  out.push_back(static_cast<std::uint8_t>((m.leavingAt ? kLeaving : 0) | (m.desync ? kDesync : 0)));
  if (m.leavingAt) PutU32(out, static_cast<std::uint32_t>(*m.leavingAt));
  if (m.desync) {
    PutU32(out, static_cast<std::uint32_t>(m.desync->frame));
    PutU32(out, m.desync->hash);
  }
}

MessageBytes EncodeLockstepMessage(const LockstepMessage& m) {
  MessageBytes out;
  EncodeLockstepMessage(m, out);
  return out;
}

// Fills a message the caller can reuse. On failure m may already be partly overwritten, so its
// content must not be used after a false result.
bool DecodeLockstepMessage(const MessageBytes& bytes, std::int64_t nearFrame, LockstepMessage& m) {
  Reader r(bytes);
  std::uint8_t version = 0, count = 0;
  std::uint32_t ack = 0, first = 0, checksumFrame = 0, checksum = 0, frame = 0;
  if (!r.U8(version) || version != kVersion || !r.U32(ack) || !r.U32(first) || !r.U8(count)) return false;
  // Must come before the masks are read, because it keeps maskBytes within the fixed arrays.
  if (count > kMaxFramesPerMessage) return false;
  const std::size_t maskBytes = (count + 7u) / 8u;
  std::array<std::uint8_t, kMaskBytes> optionMask{}, buttonMask{};
  for (std::size_t i = 0; i < maskBytes; ++i)
    if (!r.U8(optionMask[i])) return false;
  for (std::size_t i = 0; i < maskBytes; ++i)
    if (!r.U8(buttonMask[i])) return false;
  m.inputs.resize(count);
  // Resizing keeps the old elements of a reused message, so they are cleared; otherwise frames
  // with no mask bit would show earlier inputs.
  std::fill(m.inputs.begin(), m.inputs.end(), FrameInput{});
  auto has = [](const std::array<std::uint8_t, kMaskBytes>& mask, std::size_t i) {
    return (mask[i / 8] >> (i % 8)) & 1u;
  };
  for (std::size_t i = 0; i < count; ++i)
    if (has(optionMask, i)) {
      std::uint8_t v = 0;
      if (!r.U8(v)) return false;
      m.inputs[i].option = static_cast<std::int8_t>(v);
    }
  for (std::size_t i = 0; i < count; ++i)
    if (has(buttonMask, i) && !r.U16(m.inputs[i].buttons)) return false;
  std::uint8_t advantage = 0, confirmedBelow = 0, flags = 0;
  std::uint32_t leavingAt = 0, desyncFrame = 0, desyncHash = 0;
  // The short-circuit order is the order of the fields in the bytes, and the optional ones are
  // read just when their flag is set. Unknown flags and leftover bytes both reject the message.
  if (!r.U32(checksumFrame) || !r.U32(checksum) || !r.U32(frame) || !r.U8(advantage) || !r.U8(confirmedBelow) ||
      !r.U8(flags) || (flags & ~(kLeaving | kDesync)) != 0 || ((flags & kLeaving) && !r.U32(leavingAt)) ||
      ((flags & kDesync) && (!r.U32(desyncFrame) || !r.U32(desyncHash))) || !r.AtEnd())
    return false;
  m.ack = Unwrap(ack, nearFrame);
  m.firstFrame = Unwrap(first, nearFrame);
  m.checksumFrame = Unwrap(checksumFrame, nearFrame);
  m.checksum = checksum;
  m.frame = Unwrap(frame, nearFrame);
  m.advantage = static_cast<std::int8_t>(advantage);
  // Sent as a distance: frame 1000 with 10 in this byte gives 990.
  m.confirmed = m.frame - confirmedBelow;
  // Cleared first, since a reused message may still hold the previous leave.
  m.leavingAt.reset();
  if (flags & kLeaving) m.leavingAt = Unwrap(leavingAt, nearFrame);
  m.desync.reset();
  if (flags & kDesync) m.desync = LockstepMessage::Desync{Unwrap(desyncFrame, nearFrame), desyncHash};
  // Widening near the start can go below zero: near 5 with wire 0xFFFFFFFF gives -1. Such a
  // message is rejected, and a desync must also name a frame above 0.
  return m.ack >= 0 && m.firstFrame >= 0 && m.checksumFrame >= 0 && m.frame >= 0 && m.confirmed >= 0 &&
         (!m.leavingAt || *m.leavingAt >= 0) && (!m.desync || m.desync->frame > 0);
}

std::optional<LockstepMessage> DecodeLockstepMessage(const MessageBytes& bytes, std::int64_t nearFrame) {
  LockstepMessage m;
  if (!DecodeLockstepMessage(bytes, nearFrame, m)) return std::nullopt;
  return m;
}

}  // namespace framework
