#pragma once
// What the game client was started with (--mode, --p2, --site, ...), handed
// to the scene builders as an engine service.
#include <map>
#include <string>

namespace content {

struct LaunchOptions {
  std::map<std::string, std::string> values;
  std::string Get(const std::string& key, const std::string& fallback = "") const {
    auto it = values.find(key);
    return it == values.end() ? fallback : it->second;
  }
};

}  // namespace content
