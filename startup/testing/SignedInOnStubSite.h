#pragma once
// For tests of what the game does with the site once a player is signed in: the
// site's address, a stub transport answering for it, and Ann's name and password
// as the login screen would have kept them.
#include <memory>

#include "engine/Engine.h"
#include "httptask/testing/StubHttpTransport.h"
#include "services/CredentialStore.h"
#include "services/Preferences.h"
#include "services/testing/TestCertificates.h"
#include "startup/GameSettings.h"

namespace startup::testing {

// Installs on `engine` the settings naming https://site.example/, `stub` as its
// transport, and the preferences and credentials of Ann (password "ann-password")
// kept in `folder`.
inline void SignInAnnOnStubSite(engine::Engine& engine, std::shared_ptr<httptask::testing::StubHttpTransport> stub,
                                const services::testing::TemporaryFolder& folder) {
  GameSettings settings;
  settings.gameSiteAddress = "https://site.example/";
  engine.SetService(std::make_shared<GameSettings>(settings));
  engine.SetService<services::HttpTransport>(std::move(stub));
  auto preferences = std::make_shared<services::Preferences>(folder / "preferences.json");
  preferences->SetString("username", "Ann");
  engine.SetService(preferences);
  auto credentials = std::make_shared<services::CredentialStore>(services::CredentialStore::InFolder(folder.Path()));
  credentials->Set("password", "ann-password");
  engine.SetService(credentials);
}

}  // namespace startup::testing
