#pragma once
// The game's sounds, made in code: each clip name gives a short effect whose
// kind follows the name ("hit", "select", "cancel", "move", ...) and whose
// pitch follows a hash of it, so every name sounds the same on every run.
#include <string_view>
#include <vector>

namespace audio {

inline constexpr int kSampleRate = 44100;

// Mono samples in [-1, 1].
std::vector<float> SynthesizeEffect(std::string_view name);
// A short tune that loops seamlessly, for the music of a screen.
std::vector<float> SynthesizeMusic(std::string_view name);

}  // namespace audio
