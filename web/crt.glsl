// The look of a VGA monitor's tube, for one output pixel: the beam's scan lines (one per line of the
// picture, as the monitor drew them: the double-scanned modes' frames already hold each row twice),
// an aperture grille, a soft glow and the tube's gamma. GLSL ES 3.00; the caller declares nothing
// but this function's arguments. `pixel` is the output pixel's centre, from the top left.
// Written for a software GL too: two texture reads a pixel and no transcendental function but one.
const float kDisplayGamma = 2.2;
const float kGrille = 0.22; // how much of the two other colours each stripe of the grille holds back
const float kGlow = 0.12;   // the share of the light that spreads beyond its line

// The share of a beam of half-width w (in lines) that falls above d lines from its centre: the
// integral of the bump (1 - (d/w)^2)^2, scaled to unit area.
float beamAbove(float d, float w) {
    float u = clamp(d / w, -1.0, 1.0);
    float u2 = u * u;
    return 0.5 + 0.9375 * u * (1.0 - u2 * (0.6666667 - 0.2 * u2));
}

vec3 crtPixel(sampler2D source, vec2 sourceSize, vec2 outputSize, vec2 pixel) {
    vec2 uv = pixel / outputSize;
    // Along the line the beam is sharp but not a step: a pixel's edge spreads over a third of a
    // pixel, or over one output pixel where that is wider.
    float tx = uv.x * sourceSize.x;
    float edge = floor(tx + 0.5);
    float x = (edge - 0.5 + clamp((tx - edge) * min(outputSize.x / sourceSize.x, 3.0) + 0.5, 0.0, 1.0)) / sourceSize.x;

    // The two lines nearest the pixel, each a spot that widens with its brightness, integrated over
    // the pixel's height so that the lines stay smooth at any size and the picture its brightness.
    float linesPerPixel = sourceSize.y / outputSize.y;
    float top = (pixel.y - 0.5) * linesPerPixel;
    float bottom = top + linesPerPixel;
    float first = floor((top + bottom) * 0.5 - 0.5);
    vec3 light = vec3(0.0), glow = vec3(0.0);
    for (int i = 0; i <= 1; ++i) {
        float line = first + float(i);
        vec3 c = texture(source, vec2(x, (clamp(line, 0.0, sourceSize.y - 1.0) + 0.5) / sourceSize.y)).rgb;
        c *= c; // the tube's light, about the square of the signal
        float w = mix(0.45, 0.65, sqrt(max(c.r, max(c.g, c.b))));
        float centre = line + 0.5;
        light += c * ((beamAbove(bottom - centre, w) - beamAbove(top - centre, w)) / linesPerPixel);
        glow += c;
    }
    light = mix(light, glow * 0.5, kGlow);

    // The aperture grille: red, green and blue stripes, one output pixel each; the gain makes up
    // the light they hold back on average.
    float stripe = mod(floor(pixel.x), 3.0);
    vec3 grille = (1.0 - kGrille) + kGrille * step(abs(vec3(0.0, 1.0, 2.0) - stripe), vec3(0.5));
    light *= grille / (1.0 - kGrille * 2.0 / 3.0);

    return pow(clamp(light, 0.0, 1.0), vec3(1.0 / kDisplayGamma));
}
