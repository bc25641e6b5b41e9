/*
 * Carries messages between two backends through state kept in the link: one match, a role and an
 * incoming queue per end, and a random generator. A send stamps the message with a due time and
 * puts it in the other end's queue; the receiving backend collects what is due in DeliverDue and
 * raises it as events. Match calls change the link at once and raise their events before
 * returning, but a leave travels through the queue. A backend needs both its link pointer and an
 * Attach call, and until then it refuses to work.
 */
#include "framework/netcode/InProcessLink.h"

#include <algorithm>
#include <cmath>

#include "engine/Engine.h"

namespace framework {

namespace {
// Holds its own copy of the nickname, so a record kept by a subscriber stays readable after the
// backend is gone.
class InProcessPeer final : public PeerHandle {
 public:
  InProcessPeer(int end, std::string nickName) : end_(end), nickName_(std::move(nickName)) {}
  std::string Text() const override { return "in-process player " + std::to_string(end_) + " (" + nickName_ + ")"; }
  std::string NickName() const override { return nickName_; }

 private:
  int end_;
  std::string nickName_;
};
}  // namespace

InProcessLink::InProcessLink(LinkSettings s) : settings(s), rng_(s.seed) {}

void InProcessLink::Attach(InProcessBackend& backend, int end) {
  // Any end other than 0 counts as 1, which keeps the index inside the arrays.
  const auto i = static_cast<std::size_t>(end == 0 ? 0 : 1);
  ends_[i] = backend;
  backend.end_ = static_cast<int>(i);
}

void InProcessLink::Connect() {
  auto* host = end(0);
  auto* guest = end(1);
  if (!host || !guest) return;
  host->CreateMatch(MatchRequest{});
  // With no open public match to list, the guest does not try to join.
  if (auto listing = Listing()) guest->JoinMatch(*listing, "");
}

void InProcessLink::LoseTransport(int e) {
  const auto i = static_cast<std::size_t>(e == 0 ? 0 : 1);
  roles_[i] = LinkRole::Disconnected;
  // Just the queue towards this end is emptied; what it sent earlier still reaches the other end.
  queues_[i].clear();
  if (match_) {
    match_->members[i] = false;
    if (match_->count() == 0) match_.reset();
  }
}

double InProcessLink::Uniform() {
  // 24 random bits, the same on every standard library.
  return static_cast<double>(rng_() >> 8) / 16777216.0;
}

bool InProcessLink::InMatchWithOther(int e) const {
  // The index must be 0 or 1, since the other end is found as 1 - e.
  return match_ && match_->members[static_cast<std::size_t>(e)] && match_->members[static_cast<std::size_t>(1 - e)];
}

std::optional<MatchListing> InProcessLink::Listing() const {
  if (!match_ || !match_->open || !match_->isPublic) return std::nullopt;
  MatchListing l;
  l.matchName = match_->name;
  l.maxPlayers = match_->maxPlayers;
  l.currentPlayers = match_->count();
  l.isPublic = match_->isPublic;
  return l;
}

bool InProcessLink::Send(int from, const MessageBytes& bytes, double now) {
  if (!InMatchWithOther(from)) return false;
  // Counted before the loss check, so lost messages are part of the sent total.
  ++counters_.sent;
  counters_.bytesSent += bytes.size();
  counters_.largestMessage = std::max<std::uint64_t>(counters_.largestMessage, bytes.size());
  // Both draws happen for every message, so that changing one rate does not
  // shift the other's sequence.
  const double lossDraw = Uniform();
  const double reorderDraw = Uniform();
  const double jitterDraw = Uniform();
  // Draws lie in [0, 1) and the comparison is strict, so a rate of 0 loses nothing by chance and a
  // rate of 1 loses everything.
  if (lossDraw < settings.lossRate || cut_[static_cast<std::size_t>(from)] || (lose && lose(from, bytes))) {
    ++counters_.lost;
    return true;  // handed over; the loss is the network's, not the sender's
  }
  double due = now + settings.delaySeconds;
  // With a delay of 0.02, a jitter of 0.1 and a draw of 0.5, the message is due after 0.07 s, so
  // one sent 0.02 s later without jitter (due at 0.04) overtakes it.
  if (reorderDraw < settings.reorderRate) due += jitterDraw * settings.reorderJitterSeconds;
  MessageBytes copy;
  if (!spare_.empty()) {
    copy = std::move(spare_.back());
    spare_.pop_back();
  }
  // Assigning into a recycled buffer reuses its capacity, so no allocation happens when the
  // message fits.
  copy.assign(bytes.begin(), bytes.end());
  queues_[static_cast<std::size_t>(1 - from)].push_back({due, order_++, std::move(copy), std::nullopt});
  return true;
}

void InProcessLink::GiveBack(std::vector<InFlight>& delivered) {
  // Leaves carry no bytes worth keeping, and the cap bounds the memory held after a burst.
  for (auto& m : delivered)
    if (!m.departed && spare_.size() < kMaxSpare) spare_.push_back(std::move(m.bytes));
  delivered.clear();
}

void InProcessLink::Due(int to, double now, std::vector<InFlight>& out) {
  auto& q = queues_[static_cast<std::size_t>(to)];
  due_.clear();
  std::erase_if(q, [&](InFlight& m) {
    // The small tolerance absorbs rounding in summed frame times, so a message due at 0.1 is not
    // held a frame longer because the clock reads a hair less.
    if (m.due > now + 1e-9) return false;
    due_.push_back(std::move(m));
    return true;
  });
  // The queue is in sending order and jitter can make due times disagree with it; equal due times
  // fall back to the sending order.
  std::sort(due_.begin(), due_.end(),
            [](const InFlight& a, const InFlight& b) { return a.due != b.due ? a.due < b.due : a.order < b.order; });
  out.clear();
  for (auto& m : due_) {
    // Leaves are not counted, which keeps this total comparable with the messages sent.
    if (!m.departed) ++counters_.delivered;
    out.push_back(std::move(m));
  }
  due_.clear();
}

// ---- InProcessBackend ----

double InProcessBackend::Now() const {
  if (link && link->clock) return link->clock();
  return engine().time().unscaledTime();
}

std::int32_t InProcessBackend::Connections() const {
  if (!link || end_ < 0) return 0;
  // Counts the other player, not this one: a host alone in its match has 0.
  return link->InMatchWithOther(end_) ? 1 : 0;
}

PeerRecord InProcessBackend::Player() const { return PeerRecord{std::make_shared<InProcessPeer>(end_, nickName)}; }

std::vector<PeerRecord> InProcessBackend::OtherPlayers() const {
  if (!link || end_ < 0 || !link->InMatchWithOther(end_)) return {};
  if (auto* other = link->end(1 - end_)) return {other->Player()};
  return {};
}

void InProcessBackend::Initialize(std::optional<std::string> uuid) {
  if (!uuid) {
    RaiseOnInitializationError();
    return;
  }
  // The id is kept even when the missing link makes initialization fail just below.
  SetUuid(std::move(uuid));
  if (!link || end_ < 0) {
    RaiseOnInitializationError();
    return;
  }
  RaiseOnInitializationSuccessful();
}

LinkRole InProcessBackend::GetConnectionState() const {
  if (!link || end_ < 0) return LinkRole::Disconnected;
  return link->roles_[static_cast<std::size_t>(end_)];
}

std::int32_t InProcessBackend::GetLastPing() const {
  if (pingOverride) return *pingOverride;
  if (!link) return 0;
  // Round trip in milliseconds: twice the one-way delay times 1000, so 0.1 s gives 200.
  return static_cast<std::int32_t>(std::lround(link->settings.delaySeconds * 2000.0));
}

void InProcessBackend::CreateMatch(const MatchRequest& request) {
  // The link holds one match at a time, so creation fails for either end while one exists.
  if (!link || end_ < 0 || link->match_ || request.maxPlayers < 1) {
    RaiseOnMatchCreationError();
    return;
  }
  InProcessLink::Match m;
  // The argument of value_or is evaluated even when a name is given, so named matches use up a
  // number too: an unnamed match made after one named match is "match-2".
  m.name = request.matchName.value_or("match-" + std::to_string(++link->matchesMade_));
  m.maxPlayers = std::min<std::int32_t>(request.maxPlayers, 2);
  m.isPublic = request.isPublic;
  m.host = end_;
  m.members[static_cast<std::size_t>(end_)] = true;
  // Match and role are stored before the event, so a subscriber already sees this end as the
  // server.
  link->match_ = m;
  link->roles_[static_cast<std::size_t>(end_)] = LinkRole::Server;
  RaiseOnMatchCreated(CreatedMatchRecord{m.name, "", ""});
}

void InProcessBackend::JoinMatch(const MatchListing& match, const std::string&) {
  if (!link || end_ < 0) {
    RaiseOnJoinError();
    return;
  }
  auto& m = link->match_;
  // The match is found by name and the password is ignored. Whether it is public is not checked,
  // so an unlisted match can be joined by its name.
  if (!m || m->name != match.matchName || !m->open || m->count() >= m->maxPlayers ||
      m->members[static_cast<std::size_t>(end_)]) {
    RaiseOnJoinError();
    return;
  }
  m->members[static_cast<std::size_t>(end_)] = true;
  // The room is full now: nobody else finds or joins it.
  m->open = m->count() < m->maxPlayers;
  link->roles_[static_cast<std::size_t>(end_)] = LinkRole::Client;
  // The joiner hears of the join before the host does.
  RaiseOnJoined(JoinedMatchRecord{m->name, "", ""});
  if (auto* host = link->end(m->host)) host->RaiseOnPlayerConnectedToMatch(Player());
}

void InProcessBackend::JoinRandomMatch() {
  if (auto listing = link ? link->Listing() : std::nullopt) {
    JoinMatch(*listing, "");
    return;
  }
  RaiseOnJoinError();
}

void InProcessBackend::StartSearchingMatches(int startPage, int pageSize, std::optional<std::string>) {
  std::vector<MatchListing> found;
  // There is at most one match to list, so pages after the first are empty; the result is raised
  // even when nothing was found.
  if (link && startPage == 0 && pageSize > 0)
    if (auto listing = link->Listing()) found.push_back(*listing);
  RaiseOnMatchesDiscovered(found);
}

// Does nothing for an end that is not in the match, so a repeated leave raises no second event.
// The notice to the other end goes straight into its queue and thus skips the loss draws, Cut and
// the lose hook in Send.
void InProcessBackend::Leave(bool destroy) {
  if (!link || end_ < 0 || !link->match_ || !link->match_->members[static_cast<std::size_t>(end_)]) return;
  auto& m = *link->match_;
  m.members[static_cast<std::size_t>(end_)] = false;
  link->roles_[static_cast<std::size_t>(end_)] = LinkRole::Disconnected;
  link->queues_[static_cast<std::size_t>(end_)].clear();
  const int other = 1 - end_;
  // Read now because m refers into the match, which may be reset two lines down.
  const bool otherStays = m.members[static_cast<std::size_t>(other)];
  if (destroy) m.open = false;
  if (m.count() == 0) link->match_.reset();
  if (destroy) RaiseOnMatchDestroyed();
  // The other player hears of it one way later, after what was sent before it.
  if (otherStays)
    link->queues_[static_cast<std::size_t>(other)].push_back(
        {Now() + link->settings.delaySeconds, link->order_++, MessageBytes{}, nickName});
}

void InProcessBackend::DisconnectFromMatch() { Leave(false); }
void InProcessBackend::DestroyMatch() { Leave(true); }

bool InProcessBackend::SendNetworkMessage(const MessageBytes& bytes) {
  if (!link || end_ < 0) return false;
  // Stamped with the sender's time but compared with the receiver's, which is why engines that run
  // apart need the shared clock.
  return link->Send(end_, bytes, Now());
}

void InProcessBackend::DeliverDue() {
  if (!link || end_ < 0) return;
  // Due messages leave the queue before any handler runs, so what a handler causes to be queued
  // waits for a later call.
  link->Due(end_, Now(), delivering_);
  // A message may end the game, and this backend or its link with it.
  const engine::Ref<InProcessBackend> self(*this);
  const std::shared_ptr<InProcessLink> keep = link;
  for (const auto& m : delivering_) {
    if (m.departed)
      RaiseOnPlayerDisconnectedFromMatch(PeerRecord{std::make_shared<InProcessPeer>(1 - end_, *m.departed)});
    else
      RaiseOnMessageReceived(m.bytes);
    // Once the backend is gone its members, delivering_ among them, must not be touched.
    if (!self) return;
  }
  keep->GiveBack(delivering_);
}

}  // namespace framework
