// Over the in-process link: how many simulation steps pass from a selection
// request to its application on both peers (steps of the requesting peer's
// engine until the later of the two applies it), lossless and at 30 % loss
// with 30 % of messages reordered, over several link seeds; how large a
// lockstep message grows and how many messages each peer sends per step.
// Prints the figures against the targets; asserts nothing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "framework/netcode/NetcodeTestKit.h"

namespace {

struct Result {
  int inputDelay = 0;
  double meanSteps = 0;
  std::int64_t worstSteps = 0;
  std::uint64_t largestMessage = 0;
  double messagesPerStep = 0;  // sent by both peers together, per step of one engine
  int asked = 0, applied = 0;
  bool identical = true;  // both peers ran the same values in every frame
};

Result Measure(framework::LinkSettings settings, int requests) {
  framework::testing::TwoPeers peers(settings);
  peers.StartNetworkGame();
  peers.RunUntilFrame(5);
  const std::uint64_t sentBefore = peers.link->counters().sent;
  const std::int64_t stepsBefore = peers.host().engine.time().fixedStepCount();
  // request value -> step asked, step applied on each peer
  std::map<int, std::int64_t> asked;
  std::map<int, std::int64_t> appliedOn[2];
  std::map<std::int64_t, std::pair<framework::FrameInput, framework::FrameInput>> ran[2];
  Result out;
  auto finishRound = [&] {
    for (auto& [value, step] : asked) {
      ++out.asked;
      if (!appliedOn[0].count(value) || !appliedOn[1].count(value)) continue;
      out.worstSteps = std::max(out.worstSteps, std::max(appliedOn[0][value], appliedOn[1][value]) - step);
      out.meanSteps += static_cast<double>(std::max(appliedOn[0][value], appliedOn[1][value]) - step);
      ++out.applied;
    }
    asked.clear();
    appliedOn[0].clear();
    appliedOn[1].clear();
  };
  for (int p = 0; p < 2; ++p) {
    peers.peer(p).session->OnFrameRun.Subscribe(
        [&, p](std::int64_t frame, const framework::FrameInput& side1, const framework::FrameInput& side2) {
          ran[p][frame] = {side1, side2};
          for (const auto* in : {&side1, &side2})
            if (in->option && asked.count(*in->option) && !appliedOn[p].count(*in->option))
              appliedOn[p][*in->option] = peers.peer(p).engine.time().fixedStepCount();
        });
  }
  for (int r = 0; r < requests; ++r) {
    const int value = r % 70;  // roster requests 0 … 69, each at most once per round
    auto& requester = peers.peer(r % 2);
    asked[value] = requester.engine.time().fixedStepCount();
    requester.session->RequestOption(r % 2 + 1, static_cast<std::int8_t>(value));
    peers.Frames(12);
    if (r % 70 == 69) finishRound();
  }
  peers.Frames(200);
  finishRound();
  for (auto& [frame, values] : ran[0])
    if (auto it = ran[1].find(frame); it != ran[1].end() && it->second != values) out.identical = false;
  out.inputDelay = peers.host().session->inputDelay();
  out.meanSteps = out.applied ? out.meanSteps / out.applied : 0;
  out.largestMessage = peers.link->counters().largestMessage;
  const auto steps = peers.host().engine.time().fixedStepCount() - stepsBefore;
  out.messagesPerStep = steps ? static_cast<double>(peers.link->counters().sent - sentBefore) / (2.0 * steps) : 0;
  return out;
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace

int main() {
  const int requests = 60;
  const int roundTripMs = 40;
  const int fps = 50;  // the synchronized clock's rate, one frame per fixed step
  framework::LinkSettings lossless;
  lossless.delaySeconds = roundTripMs / 2000.0;
  const Result base = Measure(lossless, requests);

  std::printf("lockstep over the in-process link, %d ms round trip, %d requests per run\n", roundTripMs, requests);
  std::printf("%-26s %5s %7s %7s %6s %6s %9s %10s\n", "link", "seed", "applied", "mean", "worst", "delay", "largest B",
              "msgs/step");
  auto row = [](const char* name, int seed, const Result& r) {
    std::printf("%-26s %5d %3d/%-3d %7.2f %6lld %6d %9llu %10.2f%s\n", name, seed, r.applied, r.asked, r.meanSteps,
                static_cast<long long>(r.worstSteps), r.inputDelay, static_cast<unsigned long long>(r.largestMessage),
                r.messagesPerStep, r.identical ? "" : "  PEERS DIFFER");
  };
  row("lossless", 0, base);

  Result worst = base;
  worst.worstSteps = 0;
  bool allApplied = base.applied == base.asked, allIdentical = base.identical;
  double meanSum = 0;
  const int seeds = 12;
  for (int seed = 1; seed <= seeds; ++seed) {
    framework::LinkSettings lossy = lossless;
    lossy.lossRate = 0.3;
    lossy.reorderRate = 0.3;
    lossy.reorderJitterSeconds = 0.02;  // reordered messages come up to one step late
    lossy.seed = static_cast<std::uint32_t>(seed);
    const Result r = Measure(lossy, requests);
    row("30 % loss, 30 % reordered", seed, r);
    worst.worstSteps = std::max(worst.worstSteps, r.worstSteps);
    worst.largestMessage = std::max(worst.largestMessage, r.largestMessage);
    worst.messagesPerStep = std::max(worst.messagesPerStep, r.messagesPerStep);
    allApplied = allApplied && r.applied == r.asked;
    allIdentical = allIdentical && r.identical;
    meanSum += r.meanSteps;
  }

  const int expectedDelay = static_cast<int>(std::clamp(std::ceil(roundTripMs / 2.0 / (1000.0 / fps)) + 1, 1.0, 8.0));
  const auto extra = worst.worstSteps - base.worstSteps;
  std::printf("\ntargets (worst over %d seeds)\n", seeds);
  std::printf("  input delay %d frames, target ceil(%d / 2 / %d) + 1 = %d: %s\n", base.inputDelay, roundTripMs,
              1000 / fps, expectedDelay, Verdict(base.inputDelay == expectedDelay));
  std::printf("  lossy worst %lld steps, lossless worst %lld: %+lld steps, target at most +2: %s (mean %.2f vs %.2f)\n",
              static_cast<long long>(worst.worstSteps), static_cast<long long>(base.worstSteps),
              static_cast<long long>(extra), Verdict(extra <= 2), meanSum / seeds, base.meanSteps);
  std::printf("  largest lockstep message %llu bytes, target under 64: %s\n",
              static_cast<unsigned long long>(worst.largestMessage), Verdict(worst.largestMessage < 64));
  std::printf("  every request applied on both peers: %s; both peers ran identical frames: %s\n",
              allApplied ? "yes" : "NO", allIdentical ? "yes" : "NO");
  std::printf("  cost: at most %.2f messages per peer per step (lossless %.2f)\n", worst.messagesPerStep,
              base.messagesPerStep);
  return 0;
}
