// The frame's rectangle: one quad over the viewport (a triangle strip of four corners in clip
// space), with frame coordinates that run from the top-left corner (0, 0) to the bottom-right (1, 1).
attribute vec2 a_position;
varying vec2 v_texCoord;

void main() {
    v_texCoord = vec2(a_position.x * 0.5 + 0.5, 0.5 - a_position.y * 0.5);
    gl_Position = vec4(a_position, 0.0, 1.0);
}
