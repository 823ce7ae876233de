#include "tools/finalepictures/finalepictures.h"
#include "tools/common/planes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tools::finalepictures {

namespace {

// 4 x 4 ordered dither thresholds, 0.5/16 to 15.5/16.
double bayer(int x, int y) {
    static constexpr int kMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return (kMatrix[y & 3][x & 3] + 0.5) / 16.0;
}

// A level from 0.0 to 1.0 shown through `colours`, dark to bright, dithered between neighbours.
std::uint8_t throughRamp(const std::vector<int>& colours, double level, int x, int y) {
    const double scaled = std::clamp(level, 0.0, 1.0) * double(colours.size() - 1);
    std::size_t base = std::size_t(scaled);
    if (base + 1 < colours.size() && scaled - double(base) > bayer(x, y)) ++base;
    return std::uint8_t(colours[std::min(base, colours.size() - 1)]);
}

struct Vec3 {
    double x, y, z;
};

Vec3 normalised(Vec3 v) {
    const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / n, v.y / n, v.z / n};
}

double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

class Line {
  public:
    Line(std::string text, int number) : in_(text), number_(number) { in_ >> word_; }
    const std::string& word() const { return word_; }
    double number() {
        double v;
        if (!(in_ >> v)) fail("expected a number");
        return v;
    }
    int integer() { return int(std::lround(number())); }
    std::string name() {
        std::string s;
        if (!(in_ >> s)) fail("expected a word");
        return s;
    }
    bool more() {
        in_ >> std::ws;
        return !in_.eof();
    }
    // A palette entry: the finale's palette has 64.
    int colour() { return checkedColour(integer()); }
    int checkedColour(int c) const {
        if (c < 0 || c > 63) fail("a colour is 0 to 63");
        return c;
    }
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("line " + std::to_string(number_) + " (" + word_ + "): " + what);
    }

  private:
    std::istringstream in_;
    std::string word_;
    int number_;
};

struct Fill {
    enum Kind { Flat, Dither, Across, Down } kind = Flat;
    std::vector<int> colours;
    double a = 0, b = 0; // dither fraction; or the span of a gradient

    static Fill parse(Line& line) {
        Fill f;
        const std::string kind = line.name();
        if (kind == "flat") {
            f.colours = {line.colour()};
        } else if (kind == "dither") {
            f.kind = Dither;
            f.colours = {line.colour(), line.colour()};
            f.a = line.number();
        } else if (kind == "across" || kind == "down") {
            f.kind = kind == "across" ? Across : Down;
            f.a = line.number();
            f.b = line.number();
            for (std::string t = line.name(); t != "at"; t = line.name()) {
                const char* end = t.data() + t.size();
                int c = -1;
                if (std::from_chars(t.data(), end, c).ptr != end) line.fail("expected a colour or at");
                f.colours.push_back(line.checkedColour(c));
            }
            if (f.colours.empty() || f.b <= f.a) line.fail("a gradient needs a span and colours");
            return f;
        } else {
            line.fail("unknown fill " + kind);
        }
        if (line.name() != "at") line.fail("expected at after the fill");
        return f;
    }

    std::uint8_t at(int x, int y) const {
        switch (kind) {
        case Flat: return std::uint8_t(colours[0]);
        case Dither: return std::uint8_t(bayer(x, y) < a ? colours[1] : colours[0]);
        case Across: {
            // A cylinder lit from the front left.
            const double u = std::clamp(2 * (x + 0.5 - a) / (b - a) - 1, -1.0, 1.0);
            const Vec3 light = normalised({-0.6, 0, 0.8});
            const double lit = 0.12 + 0.88 * std::max(0.0, dot({u, 0, std::sqrt(1 - u * u)}, light));
            return throughRamp(colours, lit, x, y);
        }
        case Down: return throughRamp(colours, (y + 0.5 - a) / (b - a), x, y);
        }
        return std::uint8_t(colours[0]);
    }
};

struct Bowl {
    double cx, cy, r;
    bool mare;
};

class Canvas {
  public:
    Picture picture;

    void put(int x, int y, std::uint8_t c) {
        if (x >= 0 && y >= 0 && x < picture.width && y < picture.height)
            picture.pixels[std::size_t(y) * std::size_t(picture.width) + std::size_t(x)] = c;
    }

    void polygon(const Fill& fill, const std::vector<double>& xy) {
        const std::size_t n = xy.size() / 2;
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                bool inside = false;
                for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
                    const double xi = xy[2 * i], yi = xy[2 * i + 1], xj = xy[2 * j], yj = xy[2 * j + 1];
                    if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) inside = !inside;
                }
                if (inside) put(x, y, fill.at(x, y));
            }
        }
    }

    void disc(const Fill& fill, double cx, double cy, double r) {
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r) put(x, y, fill.at(x, y));
    }

    // The sphere's surface with its bowls and plains, lit, in the grey ramp.
    void sphere(double cx, double cy, double r, Vec3 light, const std::vector<Bowl>& bowls) {
        std::vector<int> greys;
        for (int c = kGreyFirst; c <= kGreyLast; ++c) greys.push_back(c);
        light = normalised(light);
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                const double dx = (x + 0.5 - cx) / r, dy = (y + 0.5 - cy) / r;
                const double rr = dx * dx + dy * dy;
                if (rr > 1) continue;
                Vec3 n{dx, dy, std::sqrt(1 - rr)};
                double albedo = 1.0;
                for (const Bowl& b : bowls) {
                    const double bx = (x + 0.5 - b.cx) / b.r, by = (y + 0.5 - b.cy) / b.r;
                    const double d = std::hypot(bx, by);
                    if (b.mare) {
                        if (d < 1) albedo *= 0.72 + 0.2 * d * d;
                    } else if (d < 1) {
                        // The bowl's walls lean toward its middle.
                        n = normalised({n.x - 0.9 * bx, n.y - 0.9 * by, n.z});
                        albedo *= 0.9;
                    } else if (d < 1.35) {
                        // Its raised rim leans outward.
                        const double k = 0.5 * (1.35 - d) / 0.35;
                        n = normalised({n.x + k * bx / d, n.y + k * by / d, n.z});
                    }
                }
                const double lit = 0.05 + 0.95 * albedo * std::max(0.0, dot(n, light));
                put(x, y, throughRamp(greys, lit, x, y));
            }
        }
    }
};

} // namespace

std::vector<std::uint8_t> buildPalette(std::string_view source) {
    std::vector<std::uint8_t> out(192, 0);
    std::istringstream in{std::string(source)};
    std::string text;
    int number = 0;
    auto component = [](Line& line) {
        const int v = line.integer();
        if (v < 0 || v > 63) line.fail("a DAC value is 0 to 63");
        return v;
    };
    while (std::getline(in, text)) {
        ++number;
        Line line(text, number);
        if (line.word().empty() || line.word()[0] == '#') continue;
        if (line.word() == "set") {
            const int entry = line.integer();
            if (entry < 0 || entry > 63) line.fail("entries are 0 to 63");
            for (int k = 0; k < 3; ++k) out[std::size_t(entry * 3 + k)] = std::uint8_t(component(line));
        } else if (line.word() == "ramp") {
            const int first = line.integer(), last = line.integer();
            if (first < 0 || last > 63 || last <= first) line.fail("a ramp runs up from one entry to a later one");
            int from[3], to[3];
            for (int& v : from) v = component(line);
            for (int& v : to) v = component(line);
            for (int e = first; e <= last; ++e)
                for (int k = 0; k < 3; ++k)
                    out[std::size_t(e * 3 + k)] = std::uint8_t(
                        std::lround(from[k] + double(to[k] - from[k]) * (e - first) / double(last - first)));
        } else {
            line.fail("expected set or ramp");
        }
    }
    return out;
}

Picture drawPicture(std::string_view source) {
    Canvas canvas;
    std::istringstream in{std::string(source)};
    std::string text;
    int number = 0;
    // A sphere is drawn once its bowls are known: at the next shape or the end.
    struct PendingSphere {
        double cx, cy, r;
        Vec3 light;
        std::vector<Bowl> bowls;
    };
    std::vector<PendingSphere> pending;
    auto flush = [&] {
        for (const PendingSphere& s : pending) canvas.sphere(s.cx, s.cy, s.r, s.light, s.bowls);
        pending.clear();
    };
    while (std::getline(in, text)) {
        ++number;
        Line line(text, number);
        const std::string& w = line.word();
        if (w.empty() || w[0] == '#') continue;
        if (w == "crater" || w == "mare") {
            if (pending.empty()) line.fail("needs a sphere before it");
            const double cx = line.number(), cy = line.number(), r = line.number();
            pending.back().bowls.push_back({cx, cy, r, w == "mare"});
            continue;
        }
        flush();
        if (w == "size") {
            canvas.picture.width = line.integer();
            canvas.picture.height = line.integer();
            if (canvas.picture.width <= 0 || canvas.picture.height <= 0 || canvas.picture.width % 4)
                line.fail("a picture is a whole number of plane bytes wide");
            canvas.picture.pixels.assign(std::size_t(canvas.picture.width) * std::size_t(canvas.picture.height),
                                         kBackground);
        } else if (canvas.picture.pixels.empty()) {
            line.fail("size comes first");
        } else if (w == "poly") {
            const Fill fill = Fill::parse(line);
            std::vector<double> xy;
            while (line.more()) xy.push_back(line.number());
            if (xy.size() < 6 || xy.size() % 2) line.fail("a polygon needs three corners or more");
            canvas.polygon(fill, xy);
        } else if (w == "disc") {
            const Fill fill = Fill::parse(line);
            const double cx = line.number(), cy = line.number(), r = line.number();
            canvas.disc(fill, cx, cy, r);
        } else if (w == "sphere") {
            PendingSphere s{};
            s.cx = line.number();
            s.cy = line.number();
            s.r = line.number();
            s.light = {line.number(), line.number(), line.number()};
            pending.push_back(s);
        } else if (w == "star") {
            const int x = line.integer(), y = line.integer();
            canvas.put(x, y, std::uint8_t(line.colour()));
        } else {
            line.fail("unknown shape");
        }
    }
    flush();
    if (canvas.picture.pixels.empty()) throw std::runtime_error("the picture has no size");
    return canvas.picture;
}

std::vector<std::uint8_t> toPlanes(const Picture& picture) { return tools::toPlanes(picture.pixels, picture.width); }

std::vector<std::uint8_t> preview(const std::vector<std::uint8_t>& palette, const Picture& upper,
                                  const Picture& lower) {
    const int width = 2 * (upper.width + lower.width + 8), height = 2 * std::max(upper.height, lower.height);
    std::vector<std::uint8_t> index(std::size_t(width * height), kBackground);
    auto blit = [&](const Picture& p, int left) {
        for (int y = 0; y < 2 * p.height; ++y)
            for (int x = 0; x < 2 * p.width; ++x)
                index[std::size_t(y * width + left + x)] = p.pixels[std::size_t((y / 2) * p.width + x / 2)];
    };
    blit(upper, 0);
    blit(lower, 2 * (upper.width + 8));
    const std::string header = "P6 " + std::to_string(width) + " " + std::to_string(height) + " 255\n";
    std::vector<std::uint8_t> out(header.begin(), header.end());
    for (std::uint8_t c : index)
        for (int k = 0; k < 3; ++k) out.push_back(std::uint8_t((palette[c * 3u + k] * 255 + 31) / 63));
    return out;
}

} // namespace tools::finalepictures
