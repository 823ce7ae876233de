// The three looks of the VGA picture, drawn into the 4:3 rectangle that the viewport covers.
// GLSL ES 1.00 and desktop GLSL 1.10 alike. The frame texture is sampled at texel centres only
// (NEAREST filtering, CLAMP_TO_EDGE): every look does its own filtering, as the CPU path does.
//   u_look 0, sharp:  nearest within a source pixel, blended by coverage across its edges, so a
//                     whole-number scale is exact and any other blurs one output pixel per edge.
//   u_look 1, smooth: bilinear.
//   u_look 2, crt:    the tube. The frame's rows are the monitor's scan lines (a 320x200 mode
//                     arrives double-scanned as 400 rows, 320x240 as 480), each drawn on whole
//                     output rows (two or three a line at 1080) as a beam bright on its middle row
//                     and dark on its last, every line's rows averaging to its light: so each line
//                     has its dark row at any size, and no beat between lines and rows washes them
//                     out. Then an aperture grille, a soft glow, and the tube's gamma.
#ifdef GL_ES
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
#endif

uniform sampler2D u_frame; // the frame as the VGA scanned it out: RGB, top row first
uniform vec2 u_frameSize;  // its width and height in pixels (640x480, 640x400, 720x400)
uniform vec2 u_outputSize; // the viewport's width and height in device pixels
uniform int u_look;        // 0 sharp, 1 smooth, 2 crt

varying vec2 v_texCoord;

// The CRT look's constants; the CPU path uses the same values.
const float kScanDepth = 0.7;    // a line's last row has 1 - kScanDepth of its middle row's light
const float kMaskDepth = 0.2;    // the grille's other two stripes at 1 - kMaskDepth
const float kBrightness = 1.08;  // the light of a flat area, against the frame's
const float kGlow = 0.12;        // share of the light that is the blurred picture's
const float kTubeGamma = 2.4;    // frame values to light
const float kDisplayGamma = 2.2; // light to output values
const float kPi = 3.14159265;

vec3 texel(float x, float y) {
    vec2 p = clamp(vec2(x, y), vec2(0.0), u_frameSize - 1.0);
    return texture2D(u_frame, (p + 0.5) / u_frameSize).rgb;
}

vec3 light(float x, float y) { return pow(texel(x, y), vec3(kTubeGamma)); }

// Along one axis, for an output pixel centred at source coordinate p: the second of the two
// source pixels to blend (the first is one before it) and the second's share.
vec2 sharpAxis(float p, float scale) {
    float b = p + 0.5 / scale;
    float i = floor(b);
    return vec2(i, clamp((b - i) * scale, 0.0, 1.0));
}

vec2 linearAxis(float p) {
    float q = p - 0.5;
    float i = floor(q);
    return vec2(i + 1.0, q - i);
}

vec3 blend(vec2 ax, vec2 ay) {
    vec3 top = mix(texel(ax.x - 1.0, ay.x - 1.0), texel(ax.x, ay.x - 1.0), ax.y);
    vec3 bottom = mix(texel(ax.x - 1.0, ay.x), texel(ax.x, ay.x), ax.y);
    return mix(top, bottom, ay.y);
}

vec3 lightRow(vec2 ax, float y) { return mix(light(ax.x - 1.0, y), light(ax.x, y), ax.y); }

// The scan line that output row `row` (from the top) lies on, and a line's first row: exact
// integers held in floats, each quotient kept a quarter of a row or more off a whole number.
float lineOfRow(float row) {
    return floor(((4.0 * row + 2.0) * u_frameSize.y + 1.0) / (4.0 * u_outputSize.y));
}

float firstRowOf(float line) {
    return max(ceil((4.0 * line * u_outputSize.y - 2.0 * u_frameSize.y - 1.0) / (4.0 * u_frameSize.y)), 0.0);
}

// A row's share of its line's light, for its place among the line's rows (the CPU path's
// crt::beamOnRow): half cosines up to the middle row and down to the last, averaging to one.
float beamOnRow(float row, float rows, float depth) {
    if (rows < 2.0) return 1.0;
    float peak = floor((rows - 1.0) / 2.0);
    float t = row <= peak ? (row + 1.0) / (peak + 1.0) : (rows - 1.0 - row) / (rows - 1.0 - peak);
    return (1.0 - depth + depth * (1.0 - cos(kPi * t)) / 2.0) / (1.0 - depth / 2.0);
}

vec3 crt(vec2 p, vec2 scale) {
    vec2 ax = sharpAxis(p.x, scale.x);
    vec3 lines;
    if (scale.y < 1.0) { // fewer rows than lines: no room for the lines
        vec2 ay = sharpAxis(p.y, scale.y);
        lines = mix(lightRow(ax, ay.x - 1.0), lightRow(ax, ay.x), ay.y);
    } else {
        float row = floor(v_texCoord.y * u_outputSize.y);
        float line = lineOfRow(row);
        float first = firstRowOf(line);
        float depth = scale.y >= 2.0 ? kScanDepth : 0.0; // below, some lines would have no gap
        lines = lightRow(ax, line) * beamOnRow(row - first, firstRowOf(line + 1.0) - first, depth);
    }

    float stripe = mod(floor(v_texCoord.x * u_outputSize.x), 3.0);
    float maskDepth = kMaskDepth * clamp(scale.x - 1.0, 0.0, 1.0);
    vec3 mask = vec3(1.0 - maskDepth);
    if (stripe < 0.5)
        mask.r = 1.0;
    else if (stripe < 1.5)
        mask.g = 1.0;
    else
        mask.b = 1.0;

    // The glow: a 5x3 binomial blur around the source pixel under this one.
    vec2 q = floor(p);
    vec3 glow = vec3(0.0);
    for (int dy = -1; dy <= 1; ++dy) {
        float wy = dy == 0 ? 2.0 : 1.0;
        vec3 across = light(q.x - 2.0, q.y + float(dy)) + light(q.x + 2.0, q.y + float(dy)) +
                      4.0 * (light(q.x - 1.0, q.y + float(dy)) + light(q.x + 1.0, q.y + float(dy))) +
                      6.0 * light(q.x, q.y + float(dy));
        glow += wy * across;
    }
    glow /= 64.0;

    // The grille's stripes average to one; the lines take the light the glow leaves.
    vec3 c = clamp(kBrightness * ((1.0 - kGlow) * lines * mask / (1.0 - maskDepth * 2.0 / 3.0) + kGlow * glow), 0.0, 1.0);
    return pow(c, vec3(1.0 / kDisplayGamma));
}

void main() {
    vec2 scale = u_outputSize / u_frameSize;
    vec2 p = v_texCoord * u_frameSize;
    vec3 c;
    if (u_look == 0)
        c = blend(sharpAxis(p.x, scale.x), sharpAxis(p.y, scale.y));
    else if (u_look == 1)
        c = blend(linearAxis(p.x), linearAxis(p.y));
    else
        c = crt(p, scale);
    gl_FragColor = vec4(c, 1.0);
}
