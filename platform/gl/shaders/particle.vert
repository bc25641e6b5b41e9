#version 330 core
// One camera-facing quad per particle instance.
layout(location = 0) in vec2 aCorner;
layout(location = 4) in vec4 iPosSize;
layout(location = 5) in vec4 iColor;

uniform mat4 uViewProj;
uniform vec3 uCameraRight;
uniform vec3 uCameraUp;

out vec2 vCorner;
out vec4 vColor;

void main() {
  vec3 world = iPosSize.xyz + (uCameraRight * aCorner.x + uCameraUp * aCorner.y) * iPosSize.w;
  vCorner = aCorner * 2.0;
  vColor = iColor;
  gl_Position = uViewProj * vec4(world, 1.0);
}
