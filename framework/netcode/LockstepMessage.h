#pragma once
// The message both peers of a network game exchange and its byte form: each
// side's values for a run of frames, what it acknowledges, its checksum, its
// frame and confirmed frame, its word that it leaves, and its word that the
// games went apart.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "framework/netcode/MultiplayerBackend.h"

namespace framework {

// Frames one message carries at most.
inline constexpr std::size_t kMaxFramesPerMessage = 64;

// One side's values for one frame: at most one option request (a selection
// value) and the fight's button bits.
struct FrameInput {
  std::optional<std::int8_t> option;
  std::uint16_t buttons = 0;
  friend bool operator==(const FrameInput&, const FrameInput&) = default;
};

// The message both peers exchange, apart from its byte form.
struct LockstepMessage {
  std::int64_t ack = 0;         // the sender knows the receiver's values for every frame below this
  std::int64_t firstFrame = 0;  // frame of inputs.front()
  std::vector<FrameInput> inputs;
  std::int64_t checksumFrame = 0;  // frames run when the checksum was taken; 0: none yet
  std::uint32_t checksum = 0;
  std::int64_t frame = 0;      // the sender's next frame to run
  std::int8_t advantage = 0;   // frames the sender finds itself ahead of the receiver
  std::int64_t confirmed = 0;  // the sender ran every frame below this with both sides' values known
  // The sender is leaving: of the game, both keep the frames below this one.
  std::optional<std::int64_t> leavingAt;
  // The sender found the two games apart: the frame whose hashes differ, and
  // the sender's hash of it.
  struct Desync {
    std::int64_t frame = 0;
    std::uint32_t hash = 0;
    friend bool operator==(const Desync&, const Desync&) = default;
  };
  std::optional<Desync> desync;
};
// Frames travel as their low 32 bits; the receiver restores them next to its own.
MessageBytes EncodeLockstepMessage(const LockstepMessage& message);
std::optional<LockstepMessage> DecodeLockstepMessage(const MessageBytes& bytes, std::int64_t nearFrame);
// The same into buffers the caller keeps, so that a steady session allocates
// nothing: `out` is overwritten (its capacity reused). Decoding leaves `out`
// unspecified when it returns false.
void EncodeLockstepMessage(const LockstepMessage& message, MessageBytes& out);
bool DecodeLockstepMessage(const MessageBytes& bytes, std::int64_t nearFrame, LockstepMessage& out);

}  // namespace framework
