// A replay file of any content: decoding either refuses it with a reason or
// gives a replay that encodes back to the same bytes, and a replay that decodes
// plays back to a clear result. Most mutations break the file's checksum, so
// an input the decoder calls corrupt is tried once more with its checksum put
// right, which lets the fields behind it be reached. Playback stops after
// kMaxFrames frames so that one input stays quick.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "content/fight/FightContent.h"
#include "engine/Engine.h"
#include "framework/StateHash.h"
#include "framework/fight/Replay.h"
#include "services/Application.h"

namespace {

constexpr std::size_t kMaxFrames = 600;

void Reseal(std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 4) return;
  framework::StateHash h;
  for (std::size_t i = 0; i + 4 < bytes.size(); ++i) h.Byte(bytes[i]);
  for (std::size_t i = 0; i < 4; ++i) bytes[bytes.size() - 4 + i] = static_cast<std::uint8_t>(h.value >> (8 * i));
}

// The format number after the magic word, little-endian (0 when the file is too short for one).
std::uint32_t FormatOf(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 12) return 0;
  std::uint32_t format = 0;
  for (std::size_t i = 0; i < 4; ++i) format |= static_cast<std::uint32_t>(bytes[8 + i]) << (8 * i);
  return format;
}

void Check(const std::vector<std::uint8_t>& bytes, const framework::ReplayLoad& load) {
  if (!load.replay) {
    if (load.error.empty()) __builtin_trap();  // refused without a reason
    return;
  }
  if (!load.error.empty()) __builtin_trap();
  const std::vector<std::uint8_t> again = framework::EncodeReplay(*load.replay);
  if (FormatOf(bytes) == framework::Replay::kFormat) {
    if (again != bytes) __builtin_trap();  // accepted bytes it cannot write back
  } else {
    // A file of an older format is written back in the newest one, losing nothing it read.
    const framework::ReplayLoad reread = framework::DecodeReplay(again, services::Application::Version());
    if (!reread.replay || !(*reread.replay == *load.replay)) __builtin_trap();
  }

  framework::Replay replay = *load.replay;
  if (replay.frames.size() > kMaxFrames) {
    replay.frames.resize(kMaxFrames);
    std::erase_if(replay.hashes, [](const auto& h) { return h.first > kMaxFrames; });
  }
  engine::Engine engine(std::make_unique<engine::VirtualClock>(60));
  const content::ReplayResult result = content::PlayReplay(engine, replay);
  if (result.message.empty() || result.framesPlayed > replay.frames.size()) __builtin_trap();
  if (result.ok && result.framesPlayed != replay.frames.size()) __builtin_trap();  // "ok" with frames left unplayed
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view version = services::Application::Version();
  std::vector<std::uint8_t> bytes(data, data + size);
  const framework::ReplayLoad load = framework::DecodeReplay(bytes, version);
  Check(bytes, load);
  if (!load.replay && load.error == "the replay is truncated or corrupt") {
    Reseal(bytes);
    Check(bytes, framework::DecodeReplay(bytes, version));
  }
  return 0;
}
