// A rollback fight between two peers over the in-process link, once it runs
// steadily (inputs flowing both ways, predictions corrected now and then),
// allocates nothing on the heap: the session's inputs and checksums live in
// fixed rings, its messages in reused buffers, the saved frames in fixed slots.
// Every allocation of this test program is counted, so it runs alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "content/fight/FightContent.h"
#include "framework/netcode/NetcodeTestKit.h"
#include "bench/AllocationCount.h"

namespace {

TEST(SteadyRollbackFight, AllocatesNothingPerStep) {
  framework::LinkSettings link;
  link.delaySeconds = 0.05;  // 100 ms round trip
  framework::testkit::TwoPeers peers(link);
  peers.StartNetworkGame();
  const auto roster = content::FightRoster();
  for (int i = 0; i < 2; ++i) {
    auto& p = peers.peer(i);
    p.fw->SetPlayer(1, roster[0]);
    p.fw->SetPlayer(2, roster[1]);
    framework::FightRound* round = content::BeginFight(*p.fw);
    ASSERT_NE(round, nullptr);
    round->roundsToWin = 1 << 30;
  }
  // The guest walks to and fro, so that the host's predictions of it go
  // wrong and are taken back. Its buttons go straight to its session: the
  // keyboard's own handling is not what is measured here.
  std::uint16_t guestButtons = 0;
  peers.guest().session->localButtonsSource = [&guestButtons] { return guestButtons; };
  auto walk = [&](int k) {
    framework::FighterCommands commands;
    if (k % 90 < 20) commands.walk = k % 180 < 90 ? 1 : -1;
    guestButtons = framework::PackCommands(commands);
  };
  for (int k = 0; k < 600; ++k) {
    walk(k);
    peers.Frames();
  }
  ASSERT_TRUE(peers.host().session->inRollback());
  const auto rollbacksBefore = peers.host().session->rollbackStats().rollbacks;
  const long long before = bench::Allocations();
  for (int k = 600; k < 1500; ++k) {
    walk(k);
    peers.Frames();
  }
  const long long allocated = bench::Allocations() - before;
  EXPECT_EQ(allocated, 0) << "heap allocations over 900 frames of a steady fight";
  EXPECT_GT(peers.host().session->rollbackStats().rollbacks, rollbacksBefore) << "the stretch had rollbacks";
  EXPECT_FALSE(peers.host().session->desynchronized());
}

}  // namespace
