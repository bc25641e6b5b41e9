#pragma once
// The scene renderer and the UI drawer the window calls each frame: the real
// modules when they are part of the build, otherwise stand-ins.
#if FG_HAVE_SCENE_RENDERER
#include "gl/DriverPin.h"
#include "gl/SceneRenderer.h"
#else
#include "window/stub/GlStub.h"
#endif
#if FG_HAVE_UI_DRAWER
#include "uidraw/UiDrawer.h"
#else
#include "window/stub/UiDrawerStub.h"
#endif
