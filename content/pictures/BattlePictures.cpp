/*
 * Makes the battle display's pictures and, separately, tells the engine how each one looks. The
 * two halves meet only in the picture's name: EnglishBattlePictures creates named, sized pictures,
 * and InstallPictureLooks stores a fill, a caption and colours under the same names in the
 * engine's ui::PictureLooks service. A name changed in one half must change in the other, or the
 * picture is left without its look. The tables below feed the looks; the name plates are shared by
 * both halves.
 */
#include "content/pictures/BattlePictures.h"

#include <memory>
#include <string>

#include "render/Render.h"
#include "ui/PictureLooks.h"

namespace content {

namespace {

struct FighterColors {
  const char* name;
  const char* key;  // as the placeholder roster names its portraits
  glm::vec4 color;
};

// The order matters: kPlates is read with the same index, and the shop's looks pick their colours
// by position (0, 1 and 3).
const FighterColors kFighters[] = {
    {"Vela", "vela", {0.80f, 0.16f, 0.18f, 1}},
    {"Mirou", "mirou", {0.18f, 0.42f, 0.86f, 1}},
    {"Ombra Lin", "ombra_lin", {0.50f, 0.24f, 0.70f, 1}},
    {"Brisa Kade", "brisa_kade", {0.10f, 0.62f, 0.56f, 1}},
};

struct Banner {
  const char* picture;
  const char* caption;
  glm::vec4 fill;
};

// Each first string has to equal a name given to MakePicture in EnglishBattlePictures, letter case
// included, as in "counterHit".
const Banner kBanners[] = {
    {"fight", "FIGHT!", {0.85f, 0.20f, 0.10f, 0.92f}},    {"combo", "COMBO", {0.95f, 0.55f, 0.05f, 0.92f}},
    {"parry", "PARRY", {0.15f, 0.55f, 0.85f, 0.92f}},     {"counterHit", "COUNTER HIT", {0.80f, 0.10f, 0.45f, 0.92f}},
    {"ko", "K.O.", {0.70f, 0.05f, 0.05f, 0.95f}},         {"draw", "DRAW", {0.45f, 0.45f, 0.50f, 0.92f}},
    {"perfect", "PERFECT", {0.90f, 0.75f, 0.10f, 0.92f}}, {"victory", "VICTORY", {0.95f, 0.78f, 0.15f, 0.95f}},
    {"round", "ROUND", {0.20f, 0.22f, 0.30f, 0.92f}},     {"timeUp", "TIME", {0.55f, 0.35f, 0.10f, 0.92f}},
};

// Runs parallel to kFighters and needs at least as many entries, since the loop over the fighters
// indexes both.
const char* const kPlates[] = {"velaImage", "mirouImage", "ombraLinImage", "brisaKadeImage"};

const glm::vec4 kWhite{1, 1, 1, 1};
const glm::vec4 kGold{1.0f, 0.84f, 0.25f, 1};

}  // namespace

framework::LanguageOptions EnglishBattlePictures() {
  framework::LanguageOptions english;
  // The digit is its own index, so 3 gives english.digits[3] the picture "digit3", 48 by 64.
  for (int d = 0; d < 10; ++d)
    english.digits[static_cast<std::size_t>(d)] = render::MakePicture("digit" + std::to_string(d), 48, 64);
  english.velaImage = render::MakePicture(kPlates[0], 200, 48);
  english.mirouImage = render::MakePicture(kPlates[1], 200, 48);
  // The two-word names get wider plates, 260 instead of 200.
  english.ombraLinImage = render::MakePicture(kPlates[2], 260, 48);
  english.brisaKadeImage = render::MakePicture(kPlates[3], 260, 48);
  english.fight = render::MakePicture("fight", 420, 110);
  english.combo = render::MakePicture("combo", 300, 80);
  english.parry = render::MakePicture("parry", 300, 80);
  english.counterHit = render::MakePicture("counterHit", 420, 80);
  english.ko = render::MakePicture("ko", 360, 120);
  english.draw = render::MakePicture("draw", 360, 110);
  english.perfect = render::MakePicture("perfect", 400, 100);
  english.victory = render::MakePicture("victory", 420, 110);
  english.round = render::MakePicture("round", 360, 110);
  english.timeUp = render::MakePicture("timeUp", 300, 110);
  return english;
}

void InstallPictureLooks(engine::Engine& engine) {
  auto* looks = engine.Service<ui::PictureLooks>();
  // A service already present is added to, not replaced, so looks stored there under other names
  // stay.
  if (!looks) {
    auto made = std::make_shared<ui::PictureLooks>();
    // The plain pointer is taken before the move below, which leaves `made` empty.
    looks = made.get();
    engine.SetService<ui::PictureLooks>(std::move(made));
  }
  for (int d = 0; d < 10; ++d)
    looks->Set("digit" + std::to_string(d), {{0.12f, 0.08f, 0.02f, 0.85f}, std::to_string(d), kGold, kGold});
  for (std::size_t i = 0; i < std::size(kFighters); ++i) {
    const FighterColors& f = kFighters[i];
    looks->Set(kPlates[i], {f.color, f.name, kWhite, kGold});
    // Darkens the plate's colour to 85% and keeps its alpha: Vela's red of 0.80 becomes 0.68.
    const ui::PictureLook portrait{f.color * glm::vec4(0.85f, 0.85f, 0.85f, 1), f.name, kWhite, kWhite};
    // One portrait goes under two names, for example "Ombra Lin Portrait" and
    // "ombra_lin_portrait", so either spelling finds it.
    looks->Set(std::string(f.name) + " Portrait", portrait);
    looks->Set(std::string(f.key) + "_portrait", portrait);
  }
  for (const Banner& b : kBanners) looks->Set(b.picture, {b.fill, b.caption, kWhite, kWhite});
  // The stage selection's previews, in each stage's sky and light.
  looks->Set("stage_Temple", {{0.55f, 0.30f, 0.25f, 1}, "TEMPLE  stone at dusk", kWhite, {1.0f, 0.85f, 0.45f, 1}});
  looks->Set("stage_Harbor",
             {{0.35f, 0.60f, 0.88f, 1}, "HARBOR  planks by the water", kWhite, {0.65f, 0.45f, 0.22f, 1}});
  looks->Set("stage_Rooftop",
             {{0.06f, 0.05f, 0.16f, 1}, "ROOFTOP  neon at night", {0.20f, 0.95f, 0.90f, 1}, {0.20f, 0.95f, 0.90f, 1}});
  // The shop's items and its unlocked marker.
  looks->Set("unlocked", {{0.20f, 0.70f, 0.30f, 1}, "OK", kWhite});
  looks->Set("costume_vela_night", {kFighters[0].color, "Vela", kWhite});
  looks->Set("costume_mirou_festival", {kFighters[1].color, "Mirou", kWhite});
  looks->Set("move_whirlwind_kick", {{0.85f, 0.55f, 0.10f, 1}, "Kick", kWhite});
  looks->Set("character_brisa_kade", {kFighters[3].color, "Brisa", kWhite});
}

}  // namespace content
