#pragma once
// The online match search. It searches page 0 of 20; a search that finds
// nothing is repeated after 180 fixed steps, up to 3 more times. Then it
// joins the first listing with room for one more player, or creates a public,
// unnamed match for 2; a join error moves on to the next listing, or creates
// when none is left. A discovery error shows the connection-lost screen. The
// network game starts 0.5 s after joining (local player on side 2) or after
// the opponent entered the created match (local player on side 1).
// Cancel (Escape, x, or the screen's cancel button) stops all of it, leaves
// the match if one was made, and returns to the main menu.
#include <memory>
#include <vector>

#include "engine/Ref.h"
#include "framework/FrameworkScreen.h"
#include "framework/netcode/MultiplayerBackend.h"

namespace framework {

class MatchSearchScreen : public FrameworkScreen {
 public:
  static constexpr int kPageSize = 20;
  static constexpr int kRetryFixedSteps = 180;
  static constexpr int kMaxRetries = 3;
  static constexpr double kFadeSeconds = 0.5;

  void OnShow() override;
  void OnHide() override;
  void DoFixedUpdate() override;

  // Stops searching, leaves the match made or joined (also one whose create
  // or join is still on its way) and shows the main menu.
  void Cancel();

  int searches() const { return searches_; }
  const std::vector<MatchListing>& listings() const { return listings_; }
  bool waitingForOpponent() const { return waitingForOpponent_; }
  void Inspect(engine::Inspector& in) const override;

 protected:
  void OnDestroy() override;

 private:
  void Search();
  void TryNextListing();
  void CreateOwnMatch();
  void StartGameAfterFade();
  void Unsubscribe();
  // What the service was last asked for and has not answered yet.
  enum class Pending { None, Join, Create };

  engine::Ref<MultiplayerBackend> backend_;
  std::vector<MatchListing> listings_;
  std::size_t next_ = 0;  // the next listing to try
  int searches_ = 0;
  int stepsUntilSearch_ = -1;  // -1: no repeat due
  bool waitingForOpponent_ = false;
  bool starting_ = false;
  bool cancelled_ = false;
  Pending pending_ = Pending::None;
  // Read by the delayed start, which outlives the screen: a cancel during the fade stops it.
  std::shared_ptr<bool> startCancelled_ = std::make_shared<bool>(false);
  std::vector<std::pair<int, int>> subscriptions_;  // (event, id), see Unsubscribe
};

}  // namespace framework
