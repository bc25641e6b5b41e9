#include "gl/DriverOptions.h"

#include <cstdlib>

namespace gl {

void PreferThreadedDriver() {
  if (std::getenv("mesa_glthread")) return;  // the user's own choice stands
  setenv("mesa_glthread", "true", 1);
  // Mesa announces on stderr each of its options that the environment sets;
  // ours is no news to a player. Silent only hushes those notices (and the
  // warnings of a driver configuration file), never an error that we report.
  setenv("MESA_DEBUG", "silent", 0);
}

}  // namespace gl
