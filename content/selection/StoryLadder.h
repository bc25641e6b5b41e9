#pragma once
// The story's ladder: the player's fighter against the story's other fighters
// in turn, in the cast's order, each fight opened by that opponent's own line
// and fought on its own stage. How far a player has come (the fighter and the
// rung) is kept in the preferences, so that a story left half-way can be
// continued after the game was closed.
#include <optional>
#include <string>
#include <vector>

#include "framework/FighterDefinition.h"

namespace services {
class Preferences;
}

namespace content {

struct StoryRung {
  framework::FighterDefinitionPtr opponent;
  std::string line;   // what the opening says before this fight
  std::string stage;  // where it is fought
};

// The rungs for `player` out of `cast`: every other fighter of the cast once,
// in the cast's order. Empty when the player is not in the cast.
std::vector<StoryRung> StoryRungs(const std::vector<framework::FighterDefinitionPtr>& cast,
                                  const framework::FighterDefinitionPtr& player);
// The first line of a new story.
std::string StoryStartLine(const framework::FighterDefinitionPtr& player);
// What the ending says once the last rung is won.
std::string StoryEndingLine(const framework::FighterDefinitionPtr& player);

// A story under way: whose it is and the rung to fight next (0 is the first).
struct StoryProgress {
  std::string fighter;
  int rung = 0;
  friend bool operator==(const StoryProgress&, const StoryProgress&) = default;
};

// The preferences' keys.
inline constexpr const char* kStoryFighterKey = "story.fighter";
inline constexpr const char* kStoryRungKey = "story.rung";

// The saved story, when there is one that this cast can go on with: a
// fighter it has and a rung its ladder has. Anything else is no story, and
// `warning` (when given) says what was wrong with what was saved.
std::optional<StoryProgress> LoadStoryProgress(const services::Preferences& preferences,
                                               const std::vector<framework::FighterDefinitionPtr>& cast,
                                               std::string* warning = nullptr);
// Both keys, written together; false when the file could not be written.
bool SaveStoryProgress(services::Preferences& preferences, const StoryProgress& progress);
// A story ended or given up: nothing to continue.
bool ClearStoryProgress(services::Preferences& preferences);

}  // namespace content
