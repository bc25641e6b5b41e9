#pragma once
// Keeps the OpenGL driver's libraries loaded until the process ends.

namespace gl {

// Whoever tears a GL context down calls this first. The system's GL loaders
// unload the driver when the last context goes, and LeakSanitizer, which
// checks at exit, can then no longer name the library a driver allocation
// came from, so the driver's own leaks could not be told apart from ours (the
// suppression file names the driver's libraries). Harmless outside sanitizer
// builds: the libraries stay mapped a little longer.
void KeepDriversLoaded();

}  // namespace gl
