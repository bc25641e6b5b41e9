/*
 * Runs an online match search driven by backend events: showing the screen subscribes to the
 * active backend and sends the first search, and the answers lead to a repeat, a join, a created
 * match or a delayed game start. The fixed update polls for a cancel and counts down to a repeated
 * search. A backend may answer inside the very call that asks, so counters and pending state are
 * set before a request goes out. The callbacks capture the screen and must be unsubscribed before
 * it goes, while the delayed start and the watch for late answers outlive it on handles of their
 * own.
 */
#include "framework/matchmaking/MatchSearchScreen.h"

#include "engine/Inspector.h"
#include "engine/Log.h"
#include "framework/FightFramework.h"
#include "framework/netcode/NetworkGame.h"
#include "text/Printable.h"

namespace framework {

namespace {
// Tags the ids kept in subscriptions_. A new event needs a value here and a case in Unsubscribe;
// without the case its callback, which captures the screen, would stay subscribed.
enum SubscribedEvent { kDiscovered, kDiscoveryError, kJoined, kJoinError, kCreated, kCreationError, kConnected };

// A create or join asked for before a cancel still lands afterwards, when the
// screen is gone: whatever it brings is left at once, so that the player sits
// in no match and nobody else finds the room. The first answer ends the watch.
void LeaveWhenItLands(MultiplayerBackend& backend) {
  // Shared by all four callbacks through one pointer, so whichever runs first sees the ids of the
  // others, including those filled in after it was subscribed.
  struct Watch {
    engine::Ref<MultiplayerBackend> backend;
    int joined = 0, joinError = 0, created = 0, creationError = 0;
    void End() const {
      if (auto* b = backend.get()) {
        b->OnJoined.Unsubscribe(joined);
        b->OnJoinError.Unsubscribe(joinError);
        b->OnMatchCreated.Unsubscribe(created);
        b->OnMatchCreationError.Unsubscribe(creationError);
      }
    }
  };
  auto watch = std::make_shared<Watch>();
  watch->backend = backend;
  watch->joined = backend.OnJoined.Subscribe([watch](const JoinedMatchRecord& match) {
    watch->End();
    if (auto* b = watch->backend.get()) {
      b->log().Info("MatchSearch: left " + match.matchName + ", joined after the search was cancelled");
      b->DisconnectFromMatch();
    }
  });
  watch->created = backend.OnMatchCreated.Subscribe([watch](const CreatedMatchRecord& match) {
    watch->End();
    if (auto* b = watch->backend.get()) {
      b->log().Info("MatchSearch: closed " + match.matchName + ", created after the search was cancelled");
      b->DestroyMatch();
    }
  });
  // A failed join or create leaves no match behind, so there is nothing to leave and the watch
  // just ends.
  watch->joinError = backend.OnJoinError.Subscribe([watch] { watch->End(); });
  watch->creationError = backend.OnMatchCreationError.Subscribe([watch] { watch->End(); });
}

}  // namespace

void MatchSearchScreen::OnShow() {
  FrameworkScreen::OnShow();
  backend_ = ActiveBackend(scene());
  MultiplayerBackend* b = backend_.get();
  if (b == nullptr) {
    // No backend for this mode: nothing to search with. Shown after this screen's own showing ends.
    log().Warning("MatchSearch: no multiplayer backend is enabled");
    engine::Ref<FightFramework> fw(fightFramework());
    fightFramework().DelayLocalAction(
        [fw] {
          if (fw) fw->ShowScreen(ScreenId::ConnectionLost);
        },
        0);
    return;
  }
  auto add = [this](int event, int id) { subscriptions_.emplace_back(event, id); };
  add(kDiscovered, b->OnMatchesDiscovered.Subscribe([this](const std::vector<MatchListing>& found) {
    if (cancelled_) return;
    // Every listing is kept, also one seen in an earlier search.
    listings_.insert(listings_.end(), found.begin(), found.end());
    // searches_ already counts the search being answered: empty answers to searches 1, 2 and 3 arm
    // the timer, and the fourth falls through to TryNextListing, which creates a match. A
    // non-empty answer is never repeated, even if all its listings are full.
    if (found.empty() && searches_ <= kMaxRetries) {
      stepsUntilSearch_ = kRetryFixedSteps;
      return;
    }
    TryNextListing();
  }));
  add(kDiscoveryError, b->OnMatchDiscoveryError.Subscribe([this] {
    stepsUntilSearch_ = -1;
    fightFramework().ShowScreen(ScreenId::ConnectionLost);
  }));
  add(kJoined, b->OnJoined.Subscribe([this](const JoinedMatchRecord& match) {
    pending_ = Pending::None;
    log().Info("MatchSearch: joined " + text::Printable(match.matchName));
    StartGameAfterFade();
  }));
  add(kJoinError, b->OnJoinError.Subscribe([this] {
    pending_ = Pending::None;
    TryNextListing();
  }));
  add(kCreated, b->OnMatchCreated.Subscribe([this](const CreatedMatchRecord& match) {
    pending_ = Pending::None;
    log().Info("MatchSearch: created " + text::Printable(match.matchName) + ", waiting for an opponent");
    waitingForOpponent_ = true;
  }));
  add(kCreationError, b->OnMatchCreationError.Subscribe([this] {
    pending_ = Pending::None;
    log().Info("MatchSearch: the match could not be created");
  }));
  add(kConnected, b->OnPlayerConnectedToMatch.Subscribe([this](const PeerRecord& player) {
    // Set once this screen's own match exists. The joining side starts from OnJoined instead, so a
    // connection event seen there must not start anything.
    if (!waitingForOpponent_) return;
    log().Info("MatchSearch: " + player.ToString() + " entered the match");
    StartGameAfterFade();
  }));
  Search();
}

void MatchSearchScreen::OnHide() {
  Unsubscribe();
  FrameworkScreen::OnHide();
}

void MatchSearchScreen::OnDestroy() { Unsubscribe(); }

// Cuts every tie to the backend and disarms the repeat timer. It can run more than once, as after
// Cancel and again on hide or destroy: the list is empty by then, so no id is unsubscribed twice.
void MatchSearchScreen::Unsubscribe() {
  if (auto* b = backend_.get()) {
    b->StopSearchingMatches();
    for (const auto& [event, id] : subscriptions_) {
      switch (event) {
        case kDiscovered: b->OnMatchesDiscovered.Unsubscribe(id); break;
        case kDiscoveryError: b->OnMatchDiscoveryError.Unsubscribe(id); break;
        case kJoined: b->OnJoined.Unsubscribe(id); break;
        case kJoinError: b->OnJoinError.Unsubscribe(id); break;
        case kCreated: b->OnMatchCreated.Unsubscribe(id); break;
        case kCreationError: b->OnMatchCreationError.Unsubscribe(id); break;
        case kConnected: b->OnPlayerConnectedToMatch.Unsubscribe(id); break;
      }
    }
  }
  subscriptions_.clear();
  stepsUntilSearch_ = -1;
}

void MatchSearchScreen::Cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  *startCancelled_ = true;
  log().Info("MatchSearch: the search was cancelled");
  MultiplayerBackend* b = backend_.get();
  // Unsubscribe takes away the handlers that would clear pending_, so a late answer needs the
  // watch. With nothing pending, as when already hosting, no watch is set up; it would otherwise
  // react to some later, unrelated match.
  const bool answerDue = b && pending_ != Pending::None;
  Unsubscribe();
  if (answerDue) LeaveWhenItLands(*b);
  // The main menu ends online play: a match this device made or joined is
  // left there, by its role.
  fightFramework().ShowScreen(ScreenId::MainMenu);
}

void MatchSearchScreen::DoFixedUpdate() {
  if (cancelled_) return;
  FightFramework& fw = fightFramework();
  if (fw.ButtonDown("escape") || fw.ButtonDown("x")) {
    Cancel();
    return;
  }
  if (stepsUntilSearch_ < 0) return;
  if (--stepsUntilSearch_ <= 0) {
    // Disarmed before the search, since an empty answer may arrive inside Search and set the
    // counter to 180 again; resetting afterwards would lose that repeat.
    stepsUntilSearch_ = -1;
    Search();
  }
}

void MatchSearchScreen::Search() {
  if (auto* b = backend_.get()) {
    // Counted before the request because the discovery handler compares searches_ with the retry
    // limit, possibly before the call returns.
    ++searches_;
    b->StartSearchingMatches(0, kPageSize, std::nullopt);
  }
}

void MatchSearchScreen::TryNextListing() {
  MultiplayerBackend* b = backend_.get();
  if (b == nullptr || b->IsConnected() || cancelled_) return;  // already in a match: no new join or create
  while (next_ < listings_.size()) {
    // A copy, because an answer arriving during JoinMatch may grow listings_ and move its
    // elements. next_ advances before the join, so a join error goes on to the following listing.
    const MatchListing listing = listings_[next_++];
    if (listing.currentPlayers > 0 && listing.currentPlayers < listing.maxPlayers) {
      // Set before the call: an immediate answer resets it to None, and setting it afterwards
      // would leave a request marked as pending that is already answered.
      pending_ = Pending::Join;
      b->JoinMatch(listing, "");
      return;
    }
  }
  CreateOwnMatch();
}

// Relies on TryNextListing, its one caller, having checked that the backend still exists.
void MatchSearchScreen::CreateOwnMatch() {
  MatchRequest request;
  request.matchName = std::nullopt;
  request.maxPlayers = 2;
  request.isPublic = true;
  pending_ = Pending::Create;
  backend_->CreateMatch(request);
}

void MatchSearchScreen::StartGameAfterFade() {
  // Further connection events during the fade must not queue a second start. The flag is not
  // reset, so one screen queues at most one start.
  if (starting_) return;
  starting_ = true;
  FightFramework& fw = fightFramework();
  NetcodeSession* session = FindNetcodeSession(scene());
  if (session == nullptr) session = &fw.gameObject().AddComponent<NetcodeSession>();
  // The screen is gone once the game starts, so the action holds handles of its own.
  engine::Ref<FightFramework> framework(fw);
  engine::Ref<MultiplayerBackend> backend(backend_);
  engine::Ref<NetcodeSession> netcode(*session);
  fw.DelayLocalAction(
      [framework, backend, netcode, cancelled = startCancelled_] {
        if (*cancelled || !framework || !backend || !netcode) return;
        // The opponent may have gone during the fade; showing the
        // connection-lost screen also leaves what is left of the match.
        if (!backend->IsConnected() || backend->Connections() < 1) {
          framework->ShowScreen(ScreenId::ConnectionLost);
          return;
        }
        StartNetworkGame(*framework, *backend, *netcode);
      },
      kFadeSeconds);
}

void MatchSearchScreen::Inspect(engine::Inspector& in) const {
  FrameworkScreen::Inspect(in);
  in("searches", searches_);
  in("listings", static_cast<int>(listings_.size()));
  in("waitingForOpponent", waitingForOpponent_);
  in("cancelled", cancelled_);
}

}  // namespace framework
