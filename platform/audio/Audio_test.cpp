/*
 * Checks the synthesizer, the mixer and the device player, with or without a sound card. The mixer
 * is driven by calling Mix directly on buffers sized from the synthesized clips, so ends and loops
 * fall at known samples. Its test is one sequence: each step starts from the volume, mute state
 * and music position the earlier ones left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/AudioPlayer.h"
#include "audio/Mixer.h"
#include "audio/Synth.h"

namespace {

float Peak(const std::vector<float>& v) {
  float m = 0;
  for (float s : v) m = std::max(m, std::abs(s));
  return m;
}

TEST(Synth, EveryNameGivesAnAudibleBoundedClip) {
  for (const char* name : {"menu_select", "menu_cancel", "cursor_move", "hit_strong", "ko", "Vela Select", "x",
                           "Fight Whiff", "Fight Guard", "Fight Parry", "Fight Heavy Hit", "Round Call", "Time Up"}) {
    const auto clip = audio::SynthesizeEffect(name);
    EXPECT_GT(clip.size(), 1000u) << name;
    EXPECT_GT(Peak(clip), 0.1f) << name;
    EXPECT_LE(Peak(clip), 1.0f) << name;
    EXPECT_EQ(clip, audio::SynthesizeEffect(name)) << name << " differs between runs";
  }
  EXPECT_NE(audio::SynthesizeEffect("menu_select"), audio::SynthesizeEffect("menu_cancel"));
  // The fight's sounds are of different kinds, not one sound at other pitches: they differ in length.
  const std::size_t whiff = audio::SynthesizeEffect("Fight Whiff").size(),
                    guard = audio::SynthesizeEffect("Fight Guard").size(),
                    hit = audio::SynthesizeEffect("Fight Hit").size(),
                    heavy = audio::SynthesizeEffect("Fight Heavy Hit").size();
  EXPECT_LT(whiff, hit);
  EXPECT_LT(hit, heavy);
  EXPECT_NE(guard, hit);
}

TEST(Mixer, EffectsEndMusicLoopsAndVolumeScales) {
  audio::Mixer mixer;
  mixer.SetVolume(100);
  mixer.Play("hit");
  const std::size_t length = audio::SynthesizeEffect("hit").size();
  // Ten samples more than the clip, so a single Mix runs past its end and drops the voice in that
  // same call.
  std::vector<float> out(length + 10);
  mixer.Mix(out.data(), out.size());
  EXPECT_GT(Peak(out), 0.1f);
  EXPECT_EQ(mixer.voices(), 0u);  // the effect played out
  mixer.Mix(out.data(), out.size());
  EXPECT_EQ(Peak(out), 0.0f);

  mixer.PlayMusic("theme");
  const std::size_t tune = audio::SynthesizeMusic("theme").size();
  // Each buffer is exactly one tune long, so the position is back at 0 after each Mix and the two
  // can be compared sample by sample.
  std::vector<float> first(tune), again(tune);
  mixer.Mix(first.data(), first.size());
  mixer.Mix(again.data(), again.size());
  EXPECT_EQ(first, again);  // one loop, then the same loop

  mixer.SetVolume(50);
  std::vector<float> half(tune);
  mixer.Mix(half.data(), half.size());
  // Gain falls from 1.0 to 0.5; the peak halves only if the full-volume mix was not clamped at
  // 1.0.
  EXPECT_NEAR(Peak(half), Peak(first) / 2, 1e-3);
  mixer.SetMuted(true);
  mixer.Mix(half.data(), half.size());
  EXPECT_EQ(Peak(half), 0.0f);
  mixer.SetMuted(false);
  // Unmuted first, so the silence that follows comes from StopMusic and not from the mute.
  mixer.StopMusic();
  mixer.Mix(half.data(), half.size());
  EXPECT_EQ(Peak(half), 0.0f);
}

TEST(AudioPlayer, OpensOrSaysWhyInOneLine) {
  std::string warning;
  auto player = audio::AudioPlayer::Open(warning);
  if (player) {
    EXPECT_TRUE(warning.empty());
    player->mixer().Play("select");
  } else {
    EXPECT_NE(warning.find("no audio device"), std::string::npos);
    EXPECT_EQ(warning.find('\n'), std::string::npos);
  }
}

}  // namespace
