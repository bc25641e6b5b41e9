#pragma once
// The running application as the game sees it: its version, the request to
// quit, and opening an address in the system's browser.

#include <sys/types.h>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace services {

enum class LogLevel { Info, Warning, Error };
using LogSink = std::function<void(LogLevel, std::string_view line)>;

struct ApplicationOptions {
  // Headless runs never start a browser; they only log the address.
  bool headless = false;
  // Where the application's own lines go (the engine's log); may be empty.
  LogSink log = nullptr;
  // The program that opens addresses, looked up in PATH.
  std::string opener = "xdg-open";
};

class Application {
 public:
  explicit Application(ApplicationOptions options = {});
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  ~Application();

  // The version the build declares (the CMake project version), e.g. "0.1.0".
  static std::string_view Version();

  // Asks the runner to end the application; it reads QuitRequested() after each frame.
  void Quit() { quitRequested_ = true; }
  bool QuitRequested() const { return quitRequested_; }

  // Opens an http or https `address` in the browser: the opener is started with
  // the address as its single argument (never through a shell). Headless, it
  // only logs "open-in-browser: <address>". Other schemes, and addresses with
  // blanks or control characters, are refused with a warning: handing them to
  // the desktop opener could start programs or local files. Returns false when
  // refused or when the opener could not be started.
  bool OpenURL(std::string_view address);

  // Waits for the openers started so far to exit (they return once the browser
  // has the address). Finished ones are also collected by each OpenURL.
  void WaitForOpeners();

  // The check OpenURL applies, open for callers that want to test an address first.
  static bool IsOpenableAddress(std::string_view address);

 private:
  void Log(LogLevel level, std::string_view line) const;
  void CollectFinishedOpeners();

  ApplicationOptions options_;
  bool quitRequested_ = false;
  std::vector<pid_t> openers_;
};

}  // namespace services
