#version 330 core
// Shapes are stored at unit size; the part's size is applied here so that a
// capsule's round ends keep their shape however long it is. One instance per
// drawn part.
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in float aCap;  // +1 top half of a capsule, -1 bottom half, 0 otherwise
layout(location = 4) in mat4 iModel;  // locations 4 to 7
layout(location = 8) in vec3 iNormal0;
layout(location = 9) in vec3 iNormal1;
layout(location = 10) in vec3 iNormal2;
layout(location = 11) in vec4 iSizeTiling;
layout(location = 12) in vec4 iColor;

uniform mat4 uViewProj;

out vec3 vNormal;
out vec2 vUv;
out vec3 vWorld;
flat out vec4 vColor;

void main() {
  vec3 size = iSizeTiling.xyz;
  vec3 local;
  vec3 scale;
  if (aCap != 0.0) {
    float r = min(size.x, size.z);
    scale = vec3(size.x, r, size.z);
    local = aPos * scale + vec3(0.0, aCap * max(size.y - r, 0.0) * 0.5, 0.0);
  } else {
    scale = size;
    local = aPos * scale;
  }
  vec4 world = iModel * vec4(local, 1.0);
  vWorld = world.xyz;
  vNormal = mat3(iNormal0, iNormal1, iNormal2) * (aNormal / max(scale, vec3(1e-4)));
  vUv = aUv * iSizeTiling.w;
  vColor = iColor;
  gl_Position = uViewProj * world;
}
