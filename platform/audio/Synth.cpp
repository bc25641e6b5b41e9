#include "audio/Synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

namespace audio {

namespace {

constexpr double kPi = 3.14159265358979323846;

std::uint32_t Hash(std::string_view s) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

bool Has(std::string_view name, std::string_view word) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find(word) != std::string::npos;
}

// A deterministic noise source, so clips are the same on every run.
struct Noise {
  std::uint32_t state;
  float Next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
  }
};

std::size_t Samples(double seconds) { return static_cast<std::size_t>(seconds * kSampleRate); }

// A tone gliding from f0 to f1 with a quick attack and an exponential decay.
void AddTone(std::vector<float>& out, double start, double length, double f0, double f1, float gain, bool square) {
  const std::size_t first = Samples(start), count = Samples(length);
  if (out.size() < first + count) out.resize(first + count, 0.0f);
  double phase = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(count);
    const double f = f0 + (f1 - f0) * t;
    phase += 2 * kPi * f / kSampleRate;
    const double wave = square ? (std::sin(phase) >= 0 ? 0.6 : -0.6) : std::sin(phase);
    const double envelope = std::min(1.0, static_cast<double>(i) / 200.0) * std::exp(-4.0 * t);
    out[first + i] += static_cast<float>(wave * envelope * gain);
  }
}

void AddNoise(std::vector<float>& out, double length, float gain, std::uint32_t seed) {
  const std::size_t count = Samples(length);
  if (out.size() < count) out.resize(count, 0.0f);
  Noise noise{seed};
  float low = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(count);
    low += 0.3f * (noise.Next() - low);  // a little low-passed: a thud more than a hiss
    out[i] += static_cast<float>(low * std::exp(-6.0 * t) * gain);
  }
}

void Normalize(std::vector<float>& out, float peak) {
  float max = 0;
  for (float s : out) max = std::max(max, std::abs(s));
  if (max > 0)
    for (float& s : out) s *= peak / max;
}

}  // namespace

std::vector<float> SynthesizeEffect(std::string_view name) {
  const std::uint32_t h = Hash(name);
  const double base = 330.0 * std::pow(2.0, static_cast<double>(h % 12) / 12.0);  // one of twelve semitones
  std::vector<float> out;
  if (Has(name, "whiff") || Has(name, "swing")) {
    // Air cut by a blow that met nothing: a soft, falling hiss.
    AddNoise(out, 0.12, 0.35f, h);
    AddTone(out, 0, 0.1, base * 3, base * 1.5, 0.15f, false);
  } else if (Has(name, "guard") || Has(name, "parry")) {
    // A blow on a guard rings: two bright tones over a short knock.
    AddNoise(out, 0.06, 0.6f, h);
    AddTone(out, 0, 0.22, base * 3, base * 3, 0.45f, true);
    AddTone(out, 0, 0.18, base * 4.2, base * 4.2, 0.3f, true);
    if (Has(name, "parry")) AddTone(out, 0.08, 0.2, base * 5, base * 6, 0.35f, true);
  } else if (Has(name, "heavy")) {
    // A heavy blow: a longer, deeper thud.
    AddNoise(out, 0.3, 1.0f, h);
    AddTone(out, 0, 0.28, base / 3, base / 6, 1.0f, false);
  } else if (Has(name, "hit") || Has(name, "punch") || Has(name, "kick") || Has(name, "block") || Has(name, "spark")) {
    AddNoise(out, 0.18, 1.0f, h);
    AddTone(out, 0, 0.15, base / 2, base / 4, 0.8f, false);
  } else if (Has(name, "ko") || Has(name, "knock") || Has(name, "lose") || Has(name, "defeat")) {
    AddTone(out, 0, 0.9, base, base / 4, 0.9f, true);
    AddNoise(out, 0.4, 0.5f, h);
  } else if (Has(name, "cancel") || Has(name, "back")) {
    AddTone(out, 0, 0.08, base, base, 0.8f, true);
    AddTone(out, 0.08, 0.12, base * 0.75, base * 0.75, 0.8f, true);
  } else if (Has(name, "move") || Has(name, "cursor")) {
    AddTone(out, 0, 0.05, base * 2, base * 2, 0.6f, true);
  } else if (Has(name, "win") || Has(name, "victory") || Has(name, "fight") || Has(name, "round") ||
             Has(name, "perfect") || Has(name, "time") || Has(name, "draw")) {
    AddTone(out, 0, 0.12, base, base, 0.7f, true);
    AddTone(out, 0.12, 0.12, base * 1.25, base * 1.25, 0.7f, true);
    AddTone(out, 0.24, 0.3, base * 1.5, base * 1.5, 0.7f, true);
  } else {
    // select, confirm, ready, open and every other name: a rising pair.
    AddTone(out, 0, 0.07, base, base, 0.7f, true);
    AddTone(out, 0.07, 0.14, base * 1.5, base * 1.5, 0.7f, true);
  }
  Normalize(out, 0.8f);
  return out;
}

std::vector<float> SynthesizeMusic(std::string_view name) {
  const std::uint32_t h = Hash(name);
  // Eight bars of an arpeggio over a bass line, in a minor scale picked by the name.
  static constexpr std::array<int, 7> kScale = {0, 2, 3, 5, 7, 8, 10};
  static constexpr std::array<int, 4> kChords = {0, 5, 3, 4};  // scale degrees of each pair of bars
  const double root = 110.0 * std::pow(2.0, static_cast<double>(h % 7) / 12.0);
  const double beat = 60.0 / (100 + static_cast<double>(h % 40));
  const int beats = 32;
  std::vector<float> out(Samples(beat * beats), 0.0f);
  auto note = [&](int degree, int octave) {
    const int semis = kScale[static_cast<std::size_t>(degree % 7)] + 12 * (octave + degree / 7);
    return root * std::pow(2.0, semis / 12.0);
  };
  for (int b = 0; b < beats; ++b) {
    const int chord = kChords[static_cast<std::size_t>((b / 8) % 4)];
    const double start = b * beat;
    AddTone(out, start, beat * 0.95, note(chord, 0), note(chord, 0), 0.5f, false);
    for (int k = 0; k < 2; ++k) {
      const int step = (b * 2 + k + static_cast<int>(h >> 8)) % 3;
      AddTone(out, start + k * beat / 2, beat * 0.45, note(chord + step * 2, 2), note(chord + step * 2, 2), 0.25f,
              true);
    }
  }
  out.resize(Samples(beat * beats));  // the last note's tail is cut so the loop closes
  Normalize(out, 0.5f);
  return out;
}

}  // namespace audio
