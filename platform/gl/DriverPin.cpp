#include "gl/DriverPin.h"

#include <dlfcn.h>
#include <link.h>

#include <string_view>

namespace gl {

namespace {

bool IsDriverLibrary(std::string_view path) {
  for (std::string_view part : {"/dri/", "libgallium", "libEGL", "libGL", "libglapi", "libLLVM", "libgbm", "libdrm"})
    if (path.find(part) != std::string_view::npos) return true;
  return false;
}

}  // namespace

void KeepDriversLoaded() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void*) -> int {
        if (info->dlpi_name && IsDriverLibrary(info->dlpi_name)) {
          // Already loaded: RTLD_NOLOAD only adds RTLD_NODELETE to it, and the
          // extra reference it takes is never given back on purpose.
          (void)dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
        return 0;
      },
      nullptr);
}

}  // namespace gl
