#pragma once
// A multicast event. Subscribing and unsubscribing replace the immutable
// subscriber list in one step, so a list being called is never changed under
// the call: a handler that unsubscribes (itself or another) during a raise
// takes effect from the next raise on.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  int Subscribe(Handler handler) {
    auto next = std::make_shared<List>(list_ ? *list_ : List{});
    next->push_back({nextId_, std::move(handler)});
    list_ = std::move(next);
    return nextId_++;
  }

  void Unsubscribe(int id) {
    if (!list_) return;
    auto next = std::make_shared<List>(*list_);
    std::erase_if(*next, [id](const Entry& e) { return e.first == id; });
    list_ = next->empty() ? nullptr : std::move(next);
  }

  void Raise(Args... args) const {
    auto snapshot = list_;  // keeps the list alive while it is called
    if (!snapshot) return;
    for (const auto& e : *snapshot) e.second(args...);
  }

  std::size_t size() const { return list_ ? list_->size() : 0; }
  bool empty() const { return size() == 0; }
  void Clear() { list_.reset(); }

 private:
  using Entry = std::pair<int, Handler>;
  using List = std::vector<Entry>;
  std::shared_ptr<const List> list_;
  int nextId_ = 1;
};

}  // namespace engine
