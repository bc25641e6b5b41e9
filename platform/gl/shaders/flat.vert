#version 330 core
// Unlit geometry in an object's space, such as the quads of text in the world.
layout(location = 0) in vec2 aPos;
uniform mat4 uViewProj;
uniform mat4 uModel;
void main() { gl_Position = uViewProj * uModel * vec4(aPos, 0.0, 1.0); }
