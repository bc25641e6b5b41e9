#pragma once
// Mixes the sounds that are playing and the looping music into one mono
// stream, at a volume, muted or not. It knows no device, so tests drive it
// directly; AudioPlayer hands it to the sound card's callback.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace audio {

using Samples = std::shared_ptr<const std::vector<float>>;

class Mixer {
 public:
  // Starts a sound effect; the same name reuses its clip.
  void Play(std::string_view name);
  // Loops a tune until another one or StopMusic; playing the current one again goes on where it is.
  void PlayMusic(std::string_view name);
  void StopMusic();
  void StopSounds();
  // 0 … 100.
  void SetVolume(int percent);
  void SetMuted(bool muted);
  int volume() const;
  bool muted() const;
  std::size_t voices() const;
  std::string music() const;  // the tune looping, empty when none

  // Fills `out` with the next samples (called on the audio thread).
  void Mix(float* out, std::size_t count);

 private:
  // The clip of a name, synthesized on first use (called on the game thread only).
  Samples Clip(std::string_view name, bool music);

  struct Voice {
    Samples samples;
    std::size_t position = 0;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Samples, std::less<>> effects_, tunes_;
  std::vector<Voice> voices_;
  std::string musicName_;
  Voice music_;
  int volume_ = 80;
  bool muted_ = false;
};

}  // namespace audio
