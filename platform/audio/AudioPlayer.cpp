#include "audio/AudioPlayer.h"

#include <SDL.h>

#include "audio/Synth.h"

#if FG_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace audio {

namespace {

#if FG_HAVE_ALSA
void Quiet(const char*, int, const char*, int, const char*, ...) {}
#endif

// While SDL looks for a sound card, ALSA prints its own complaints about
// each one it cannot open; the one warning of Open says it all.
class QuietAlsa {
 public:
#if FG_HAVE_ALSA
  QuietAlsa() { snd_lib_error_set_handler(&Quiet); }
  ~QuietAlsa() { snd_lib_error_set_handler(nullptr); }
#else
  QuietAlsa() = default;
#endif
  QuietAlsa(const QuietAlsa&) = delete;
  QuietAlsa& operator=(const QuietAlsa&) = delete;
};

}  // namespace

std::unique_ptr<AudioPlayer> AudioPlayer::Open(std::string& warning) {
  std::unique_ptr<AudioPlayer> player(new AudioPlayer());
  QuietAlsa quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    warning = std::string("no audio device (") + SDL_GetError() + "); the game runs silent";
    return nullptr;
  }
  player->ownsSubsystem_ = true;
  SDL_AudioSpec want{}, have{};
  want.freq = kSampleRate;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = 1024;
  want.callback = &AudioPlayer::Callback;
  want.userdata = player->mixer_.get();
  player->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (player->device_ == 0) {
    warning = std::string("no audio device (") + SDL_GetError() + "); the game runs silent";
    return nullptr;  // the destructor hands the subsystem back
  }
  SDL_PauseAudioDevice(player->device_, 0);
  return player;
}

AudioPlayer::~AudioPlayer() {
  if (device_) SDL_CloseAudioDevice(device_);
  if (ownsSubsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioPlayer::Callback(void* user, unsigned char* stream, int bytes) {
  static_cast<Mixer*>(user)->Mix(reinterpret_cast<float*>(stream), static_cast<std::size_t>(bytes) / sizeof(float));
}

}  // namespace audio
