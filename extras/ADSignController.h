#pragma once
#include <string>

#include "engine/Component.h"

namespace extras {

// The advertised web site the sign opens, unless the scene sets another.
inline constexpr const char* kDefaultAdvertisedSiteAddress = "https://fightgame.example.com/";

// An advertising sign: a release of the pointer whose ray meets anything on
// the "Interactibles" layer opens the advertised web site in the browser.
class ADSignController : public engine::Component {
 public:
  // The setting `advertisedSiteAddress`, filled by the scene.
  std::string advertisedSiteAddress = kDefaultAdvertisedSiteAddress;

  // Asks the platform application to open the advertised site in the browser.
  void OpenWebsite();

  void Inspect(engine::Inspector& in) const override;
  bool OnMessage(std::string_view message) override;

 protected:
  void Update() override;
};

}  // namespace extras
