#pragma once
// Keeps the OpenGL driver's libraries loaded until the process ends.

namespace gl {

// Whoever tears a GL context down calls this first. The system's GL loaders
// unload the driver when the last context goes; what the driver still keeps
// in its own globals then looks unreachable to LeakSanitizer, which checks at
// exit, and could not even be named by library. Kept loaded, the driver's
// memory stays reachable and our own leaks are the only ones reported.
// Harmless outside sanitizer builds: the libraries stay mapped a little longer.
void KeepDriversLoaded();

}  // namespace gl
