#version 330 core
in vec3 vNormal;
in vec2 vUv;
in vec3 vWorld;
flat in vec4 vColor;

uniform sampler2D uTexture;
uniform vec3 uLightDir;  // towards the light
uniform vec3 uCameraPos;

out vec4 fragColor;

void main() {
  vec3 n = normalize(vNormal);
  vec3 v = normalize(uCameraPos - vWorld);
  if (dot(n, v) < 0.0) n = -n;  // thin planes are seen from both sides
  vec4 base = texture(uTexture, vUv) * vColor;
  float diffuse = max(dot(n, uLightDir), 0.0);
  float sky = 0.5 + 0.5 * n.y;
  float rim = pow(1.0 - max(dot(n, v), 0.0), 3.0) * 0.25;
  vec3 lit = base.rgb * (0.35 + 0.15 * sky + 0.65 * diffuse) + vec3(rim);
  fragColor = vec4(lit, base.a);
}
