#pragma once
// The sound card: opens SDL's audio device and feeds it from a Mixer. With no
// device, Open returns nothing and says why in one line; the game runs silent.
#include <memory>
#include <string>

#include "audio/Mixer.h"

namespace audio {

class AudioPlayer {
 public:
  static std::unique_ptr<AudioPlayer> Open(std::string& warning);
  ~AudioPlayer();
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  Mixer& mixer() { return *mixer_; }

 private:
  AudioPlayer() = default;
  static void Callback(void* user, unsigned char* stream, int bytes);

  std::unique_ptr<Mixer> mixer_ = std::make_unique<Mixer>();
  unsigned device_ = 0;
  bool ownsSubsystem_ = false;
};

}  // namespace audio
