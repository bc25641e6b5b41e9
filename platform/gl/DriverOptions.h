#pragma once
// Settings the OpenGL driver reads when a context is made.

namespace gl {

// Asks Mesa to run its driver on a thread of its own (glthread): the calling
// thread then only records the GL calls, and the driver's work on them, which
// on the software renderer includes the whole vertex stage, runs beside it.
// Whoever makes the context calls this first, while the process has no other
// threads (it sets environment variables: mesa_glthread, and MESA_DEBUG to
// silent unless it is set, so that Mesa does not announce the option on
// stderr at every start). A mesa_glthread setting of the user's own is kept,
// so `mesa_glthread=false` turns it off.
void PreferThreadedDriver();

}  // namespace gl
