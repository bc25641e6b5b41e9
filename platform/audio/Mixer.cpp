/*
 * Turns names into clips and adds the playing ones together. Play and PlayMusic fetch a clip
 * through Clip, which keeps it for the next use, and place it in voices_ or music_; Mix then reads
 * from those on the audio thread and moves their positions on. One mutex guards the caches,
 * voices, music, volume and mute flag, and Mix holds it for the whole summing.
 */
#include "audio/Mixer.h"

#include <algorithm>

#include "audio/Synth.h"

namespace audio {

namespace {
// Effects playing at once; the oldest gives way.
constexpr std::size_t kMaxVoices = 16;
}  // namespace

Samples Mixer::Clip(std::string_view name, bool music) {
  // Made outside the lock: the audio thread never waits for a clip to be synthesized.
  auto& cache = music ? tunes_ : effects_;
  {
    std::lock_guard lock(mutex_);
    if (auto it = cache.find(name); it != cache.end()) return it->second;
  }
  auto made = std::make_shared<const std::vector<float>>(music ? SynthesizeMusic(name) : SynthesizeEffect(name));
  std::lock_guard lock(mutex_);
  return cache.emplace(std::string(name), made).first->second;
}

void Mixer::Play(std::string_view name) {
  // Clip locks the mutex itself, and std::mutex is not recursive, so it must be called before the
  // lock below is taken.
  Samples clip = Clip(name, false);
  std::lock_guard lock(mutex_);
  if (voices_.size() >= kMaxVoices) voices_.erase(voices_.begin());
  voices_.push_back({std::move(clip), 0});
}

void Mixer::PlayMusic(std::string_view name) {
  {
    std::lock_guard lock(mutex_);
    if (musicName_ == name && music_.samples) return;
  }
  Samples tune = Clip(name, true);
  std::lock_guard lock(mutex_);
  musicName_ = name;
  music_ = {std::move(tune), 0};
}

void Mixer::StopMusic() {
  std::lock_guard lock(mutex_);
  musicName_.clear();
  music_ = {};
}

void Mixer::StopSounds() {
  std::lock_guard lock(mutex_);
  voices_.clear();
}

void Mixer::SetVolume(int percent) {
  std::lock_guard lock(mutex_);
  volume_ = std::clamp(percent, 0, 100);
}

void Mixer::SetMuted(bool muted) {
  std::lock_guard lock(mutex_);
  muted_ = muted;
}

int Mixer::volume() const {
  std::lock_guard lock(mutex_);
  return volume_;
}

bool Mixer::muted() const {
  std::lock_guard lock(mutex_);
  return muted_;
}

std::size_t Mixer::voices() const {
  std::lock_guard lock(mutex_);
  return voices_.size();
}

std::string Mixer::music() const {
  std::lock_guard lock(mutex_);
  return musicName_;
}

void Mixer::Mix(float* out, std::size_t count) {
  std::fill(out, out + count, 0.0f);
  std::lock_guard lock(mutex_);
  for (Voice& v : voices_) {
    // With count 512 and 100 samples left in the clip, n is 100 and the rest of out gets nothing
    // from this voice.
    const std::size_t n = std::min(count, v.samples->size() - v.position);
    for (std::size_t i = 0; i < n; ++i) out[i] += (*v.samples)[v.position + i];
    v.position += n;
  }
  std::erase_if(voices_, [](const Voice& v) { return v.position >= v.samples->size(); });
  // An empty tune is skipped, since the wrap below would divide by its size.
  if (music_.samples && !music_.samples->empty()) {
    const auto& tune = *music_.samples;
    for (std::size_t i = 0; i < count; ++i) {
      out[i] += tune[music_.position];
      music_.position = (music_.position + 1) % tune.size();
    }
  }
  const float gain = muted_ ? 0.0f : static_cast<float>(volume_) / 100.0f;
  // Gain is applied to the sum before clamping: voices of 0.8 and 0.7 add up to 1.5, which gives
  // 0.75 at volume 50 but is cut to 1.0 at volume 100.
  for (std::size_t i = 0; i < count; ++i) out[i] = std::clamp(out[i] * gain, -1.0f, 1.0f);
}

}  // namespace audio
