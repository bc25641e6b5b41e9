#version 330 core
// Shapes are stored at unit size; the part's size is applied here so that a
// capsule's round ends keep their shape however long it is.
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in float aCap;  // +1 top half of a capsule, -1 bottom half, 0 otherwise

uniform mat4 uViewProj;
uniform mat4 uModel;
uniform mat3 uNormalMatrix;
uniform vec3 uSize;
uniform float uTiling;

out vec3 vNormal;
out vec2 vUv;
out vec3 vWorld;

void main() {
  vec3 local;
  vec3 scale;
  if (aCap != 0.0) {
    float r = min(uSize.x, uSize.z);
    scale = vec3(uSize.x, r, uSize.z);
    local = aPos * scale + vec3(0.0, aCap * max(uSize.y - r, 0.0) * 0.5, 0.0);
  } else {
    scale = uSize;
    local = aPos * scale;
  }
  vec4 world = uModel * vec4(local, 1.0);
  vWorld = world.xyz;
  vNormal = uNormalMatrix * (aNormal / max(scale, vec3(1e-4)));
  vUv = aUv * uTiling;
  gl_Position = uViewProj * world;
}
