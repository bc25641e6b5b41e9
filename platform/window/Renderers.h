#pragma once
// The scene renderer and the UI drawer the window calls each frame.
#include "gl/DriverOptions.h"
#include "gl/DriverPin.h"
#include "gl/SceneRenderer.h"
#include "uidraw/UiDrawer.h"
