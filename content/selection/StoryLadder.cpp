/*
 * Works out the story's sequence of fights for a chosen fighter and keeps the player's place in it
 * in the preferences. The ladder itself is not saved: only the fighter's name and a rung number
 * are, and loading rebuilds the rungs from the current cast to check that number. The order of the
 * cast therefore decides which opponent a saved rung means.
 */
#include "content/selection/StoryLadder.h"

#include <array>
#include <string_view>

#include "services/Preferences.h"

namespace content {

namespace {

// Each opponent's own words before the fight; a fighter without a line of its
// own gets the plain challenge.
struct Words {
  std::string_view fighter, line;
};
// Names must equal the display name exactly, or the fighter falls back to the plain challenge.
constexpr std::array<Words, 4> kLines{{
    {"Vela", "Vela waits at the water's edge: \"Turn back, or be carried out with the tide.\""},
    {"Mirou", "Mirou bows without a smile: \"The temple keeps its secrets. Take them if you can.\""},
    {"Ombra Lin", "Ombra Lin steps out of the shadow: \"You were followed all the way here. By me.\""},
    {"Brisa Kade", "Brisa Kade laughs into the wind: \"Up here there is only one way down.\""},
}};
// The ladder climbs from the harbour to the roofs.
constexpr std::array<std::string_view, 3> kStages{"Harbor", "Temple", "Rooftop"};

std::string LineOf(const framework::FighterDefinitionPtr& opponent) {
  const std::string name = framework::DisplayName(opponent);
  for (const Words& w : kLines)
    if (w.fighter == name) return std::string(w.line);
  return name + " stands in the way.";
}

}  // namespace

// With the cast Vela, Mirou, Ombra Lin, Brisa Kade and Mirou as player, the rungs are Vela at
// Harbor, Ombra Lin at Temple and Brisa Kade at Rooftop.
std::vector<StoryRung> StoryRungs(const std::vector<framework::FighterDefinitionPtr>& cast,
                                  const framework::FighterDefinitionPtr& player) {
  std::vector<StoryRung> rungs;
  bool found = false;
  for (const auto& f : cast) {
    if (!f) continue;
    if (player && f->characterName == player->characterName) {
      found = true;
      continue;
    }
    // Counts rungs, not places in the cast, so leaving out the player skips no stage. A fourth
    // rung would return to Harbor, as 3 % 3 is 0.
    const std::size_t i = rungs.size();
    rungs.push_back({f, LineOf(f), std::string(kStages[i % kStages.size()])});
  }
  // A player who is null or not in the cast gets an empty ladder, not one with everybody on it.
  if (!found) rungs.clear();
  return rungs;
}

std::string StoryStartLine(const framework::FighterDefinitionPtr& player) {
  return framework::DisplayName(player) + " sets out.";
}

std::string StoryEndingLine(const framework::FighterDefinitionPtr& player) {
  const std::string name = framework::DisplayName(player);
  return name + " has beaten every rival. From the harbour to the roofs the city knows one name now: " + name + ".";
}

// An empty result with the warning untouched means nothing was saved; with a warning, the save was
// refused. The warning pointer may be null.
std::optional<StoryProgress> LoadStoryProgress(const services::Preferences& preferences,
                                               const std::vector<framework::FighterDefinitionPtr>& cast,
                                               std::string* warning) {
  auto refuse = [warning](std::string why) -> std::optional<StoryProgress> {
    if (warning) *warning = std::move(why);
    return std::nullopt;
  };
  const auto fighter = preferences.GetString(kStoryFighterKey);
  const auto rung = preferences.GetInt(kStoryRungKey);
  if (!fighter && !rung) return std::nullopt;
  if (!fighter || !rung) return refuse("the saved story lacks its fighter or its rung; it starts anew");
  framework::FighterDefinitionPtr player;
  for (const auto& f : cast)
    if (f && f->characterName == *fighter) player = f;
  if (!player) return refuse("the saved story's fighter '" + *fighter + "' is not in the game; it starts anew");
  const auto rungs = StoryRungs(cast, player);
  // With four distinct fighters rungs 0 to 2 pass and 3 is refused.
  if (*rung < 0 || *rung >= static_cast<int>(rungs.size()))
    return refuse("the saved story's rung " + std::to_string(*rung) + " is not on the ladder; it starts anew");
  return StoryProgress{*fighter, *rung};
}

// Both writes are tried even if the first fails; true means both succeeded.
bool SaveStoryProgress(services::Preferences& preferences, const StoryProgress& progress) {
  const bool fighter = preferences.SetString(kStoryFighterKey, progress.fighter);
  const bool rung = preferences.SetInt(kStoryRungKey, progress.rung);
  return fighter && rung;
}

// Both keys have to go: one left alone would make the next load warn of an incomplete story.
bool ClearStoryProgress(services::Preferences& preferences) {
  const bool fighter = preferences.DeleteKey(kStoryFighterKey);
  const bool rung = preferences.DeleteKey(kStoryRungKey);
  return fighter && rung;
}

}  // namespace content
