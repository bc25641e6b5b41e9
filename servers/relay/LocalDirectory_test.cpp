// The in-process directory keeps what the Redis one keeps, with the same
// rules: names are held by one node at a time, tickets open once, and what
// a node stops renewing lapses with its lease.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "relay/LocalDirectory.h"

namespace relay {
namespace {

DirectoryOptions NodeOptions(const std::string& name, double leaseSeconds) {
  DirectoryOptions options;
  options.node = name;
  options.publicAddress = "127.0.0.1:" + std::to_string(5000 + name.size());
  options.leaseSeconds = leaseSeconds;
  return options;
}

bool Eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

TEST(LocalDirectory, NamesAndTicketsAreHeldOnceAndLapseWithTheirLease) {
  LocalDirectory directory;
  const DirectoryOptions a = NodeOptions("a", 60), b = NodeOptions("bb", 1.0);
  NodeState state;
  state.peers = 2;
  state.rooms.push_back({"label", "kept", 2, 2, true, true});
  directory.Publish(a, state);
  directory.Publish(b, NodeState{});

  // A published room's name is its node's; another node cannot claim it.
  EXPECT_EQ(directory.ClaimRoomName("label", "kept", "bb", 60), Claim::Taken);
  EXPECT_EQ(directory.ClaimRoomName("other-label", "kept", "bb", 60), Claim::Claimed) << "names are per label";
  ASSERT_TRUE(directory.RoomNode("label", "kept"));
  EXPECT_EQ(directory.RoomNode("label", "kept")->first, "a");
  EXPECT_EQ(directory.RoomNode("label", "kept")->second, a.publicAddress);
  EXPECT_EQ(directory.LiveNodes().size(), 2U);

  EXPECT_EQ(directory.RedeemTicket("t1", 4102444800000ULL, "a"), Claim::Claimed);
  EXPECT_EQ(directory.RedeemTicket("t1", 4102444800000ULL, "bb"), Claim::Taken)
      << "a ticket opens once in the whole node";

  // A node that stops renewing is gone with its lease, and so are the
  // names only it held; a node that leaves gives its names back at once.
  EXPECT_EQ(directory.ClaimRoomName("label", "short", "bb", 1.0), Claim::Claimed);
  EXPECT_EQ(directory.ClaimRoomName("label", "short", "a", 60), Claim::Taken);
  ASSERT_TRUE(Eventually([&] { return directory.LiveNodes().size() == 1; }));
  EXPECT_EQ(directory.LiveNodes().front().name, "a");
  bool claimed = false;  // a claim is made once: done() is asked again after it turns true
  ASSERT_TRUE(Eventually([&] {
    if (!claimed) claimed = directory.ClaimRoomName("label", "short", "a", 60) == Claim::Claimed;
    return claimed;
  }));
  directory.Leave("a", {{"label", "kept"}});
  EXPECT_TRUE(directory.LiveNodes().empty());
  EXPECT_FALSE(directory.RoomNode("label", "kept"));
  EXPECT_EQ(directory.ClaimRoomName("label", "kept", "bb", 60), Claim::Claimed);
}

TEST(LocalDirectory, ARenewalTakesBackOnlyNamesNoOtherNodeTook) {
  LocalDirectory directory;
  const DirectoryOptions a = NodeOptions("a", 60);
  NodeState state;
  state.rooms.push_back({"label", "mine", 1, 2, true, true});
  state.rooms.push_back({"label", "theirs", 1, 2, true, true});
  ASSERT_EQ(directory.ClaimRoomName("label", "theirs", "bb", 60), Claim::Claimed);
  directory.Publish(a, state);
  EXPECT_EQ(directory.RoomNode("label", "mine")->first, "a");
  EXPECT_EQ(directory.ClaimRoomName("label", "theirs", "a", 60), Claim::Taken) << "still the other node's";

  // A room given up is released, unless its name has moved on.
  state.rooms.clear();
  state.released = {{"label", "mine"}, {"label", "theirs"}};
  directory.Publish(a, state);
  EXPECT_EQ(directory.ClaimRoomName("label", "mine", "bb", 60), Claim::Claimed);
  EXPECT_EQ(directory.ClaimRoomName("label", "theirs", "cc", 60), Claim::Taken);
}

}  // namespace
}  // namespace relay
