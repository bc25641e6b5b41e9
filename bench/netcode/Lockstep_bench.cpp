// Over the in-process link: how many frames pass from a selection request to
// its application on both peers (simulation steps of the requesting peer's
// engine until the later of the two applies it), lossless and at 30 % loss with reordering,
// and how large a lockstep message grows. Prints; asserts nothing.
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "framework/netcode/NetcodeTestKit.h"

namespace {

struct Result {
  int inputDelay = 0;
  double meanFrames = 0;
  std::int64_t worstFrames = 0;
  std::uint64_t largestMessage = 0;
  int applied = 0;
};

Result Measure(framework::LinkSettings settings, int requests) {
  framework::testkit::TwoPeers peers(settings);
  peers.StartNetworkGame();
  peers.RunUntilFrame(5);
  // request number -> (frame asked, frames applied on host, on guest)
  std::map<int, std::int64_t> asked;
  std::map<int, std::int64_t> appliedOn[2];
  for (int p = 0; p < 2; ++p) {
    peers.peer(p).session->OnFrameRun.Subscribe(
        [&, p](std::int64_t frame, const framework::FrameInput& side1, const framework::FrameInput& side2) {
          for (const auto* in : {&side1, &side2})
            if (in->option && asked.count(*in->option) && !appliedOn[p].count(*in->option))
              appliedOn[p][*in->option] = peers.peer(p).engine.time().fixedStepCount();
        });
  }
  for (int r = 0; r < requests; ++r) {
    const int value = r % 70;  // roster requests 0 … 69, each once per round
    auto& requester = peers.peer(r % 2);
    asked[value] = requester.engine.time().fixedStepCount();
    requester.session->RequestOption(r % 2 + 1, static_cast<std::int8_t>(value));
    peers.Frames(12);
    if (r % 70 == 69) {
      asked.clear();
      appliedOn[0].clear();
      appliedOn[1].clear();
    }
  }
  peers.Frames(200);
  Result out;
  out.inputDelay = peers.host().session->inputDelay();
  double sum = 0;
  for (auto& [value, frame] : asked) {
    if (!appliedOn[0].count(value) || !appliedOn[1].count(value)) continue;
    const std::int64_t latest = std::max(appliedOn[0][value], appliedOn[1][value]) - frame;
    sum += static_cast<double>(latest);
    out.worstFrames = std::max(out.worstFrames, latest);
    ++out.applied;
  }
  out.meanFrames = out.applied ? sum / out.applied : 0;
  out.largestMessage = peers.link->counters().largestMessage;
  return out;
}

}  // namespace

int main() {
  const int requests = 60;
  framework::LinkSettings lossless;
  lossless.delaySeconds = 0.02;  // a 40 ms round trip
  framework::LinkSettings lossy = lossless;
  lossy.lossRate = 0.3;
  lossy.reorderRate = 0.3;
  lossy.reorderJitterSeconds = 0.02;  // reordered messages come up to one step late
  lossy.seed = 7;
  const Result a = Measure(lossless, requests), b = Measure(lossy, requests);
  std::printf("input delay at 40 ms round trip: %d frames (expected ceil(40 / 2 / 20) + 1 = 2)\n", a.inputDelay);
  std::printf("%-28s %8s %8s %8s %10s\n", "link", "applied", "mean", "worst", "largest B");
  std::printf("%-28s %8d %8.2f %8lld %10llu\n", "lossless", a.applied, a.meanFrames, static_cast<long long>(a.worstFrames),
              static_cast<unsigned long long>(a.largestMessage));
  std::printf("%-28s %8d %8.2f %8lld %10llu\n", "30 % loss, 30 % reordered", b.applied, b.meanFrames,
              static_cast<long long>(b.worstFrames), static_cast<unsigned long long>(b.largestMessage));
  std::printf("lossy worst minus lossless worst: %lld frames (target: at most 2)\n",
              static_cast<long long>(b.worstFrames - a.worstFrames));
  return 0;
}
