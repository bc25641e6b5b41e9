#pragma once
// How pictures made in code look: a filled rectangle with an optional caption
// (a digit, a fighter's name plate). Content registers them with the engine
// as a service; whoever draws the UI looks pictures up by name.
#include <glm/glm.hpp>

#include <map>
#include <string>

namespace ui {

struct PictureLook {
  glm::vec4 fill{1, 1, 1, 1};
  std::string caption;
  glm::vec4 captionColor{0, 0, 0, 1};
  glm::vec4 outline{0, 0, 0, 0};  // transparent: none
};

class PictureLooks {
 public:
  void Set(const std::string& pictureName, PictureLook look) { looks_[pictureName] = std::move(look); }
  const PictureLook* Find(const std::string& pictureName) const {
    auto it = looks_.find(pictureName);
    return it == looks_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, PictureLook> looks_;
};

}  // namespace ui
