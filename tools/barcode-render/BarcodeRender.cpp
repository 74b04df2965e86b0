#include "BarcodeRender.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace barcoderender {

namespace {

constexpr int kDigitWidths[10][4] = {
    {3, 2, 1, 1}, {2, 2, 2, 1}, {2, 1, 2, 2}, {1, 4, 1, 1}, {1, 1, 3, 2},
    {1, 2, 3, 1}, {1, 1, 1, 4}, {1, 3, 1, 2}, {1, 2, 1, 3}, {3, 1, 1, 2},
};

// Parity of the six left digits per first digit: 1 = even (widths reversed).
constexpr const char *kParity[10] = {"000000", "001011", "001101", "001110", "010011",
                                     "011001", "011100", "010101", "010110", "011010"};

bool allDigits(const std::string &s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void appendDigit(std::vector<uint8_t> &modules, int digit, bool reversed, uint8_t firstColour)
{
    uint8_t colour = firstColour;
    for (int e = 0; e < 4; ++e) {
        const int w = kDigitWidths[digit][reversed ? 3 - e : e];
        modules.insert(modules.end(), size_t(w), colour);
        colour = uint8_t(1 - colour);
    }
}

struct Image {
    int width;
    int height;
    std::vector<float> v;
    float &at(int x, int y) { return v[size_t(y) * size_t(width) + size_t(x)]; }
};

struct Geometry {
    double cx, cy, cosA, sinA, moduleWidth, halfCode, halfBars, labelHalfU, labelHalfV;
    bool inLabel(double x, double y) const
    {
        const double dx = x - cx;
        const double dy = y - cy;
        const double u = dx * cosA + dy * sinA;
        const double v = -dx * sinA + dy * cosA;
        return std::fabs(u) <= labelHalfU && std::fabs(v) <= labelHalfV;
    }
};

double uniform(std::mt19937 &r, double lo, double hi)
{
    return std::uniform_real_distribution<double>(lo, hi)(r);
}

int uniformInt(std::mt19937 &r, int lo, int hi)
{
    return std::uniform_int_distribution<int>(lo, hi)(r);
}

void fillRect(Image &img, const Geometry *g, double x0, double y0, double x1, double y1, float value)
{
    const int ix0 = std::max(0, int(std::floor(x0)));
    const int iy0 = std::max(0, int(std::floor(y0)));
    const int ix1 = std::min(img.width, int(std::ceil(x1)));
    const int iy1 = std::min(img.height, int(std::ceil(y1)));
    for (int y = iy0; y < iy1; ++y) {
        for (int x = ix0; x < ix1; ++x) {
            if (g && g->inLabel(x + 0.5, y + 0.5))
                continue;
            // partial coverage at fractional edges
            const double cover =
                (std::min(x1, x + 1.0) - std::max(x0, double(x))) * (std::min(y1, y + 1.0) - std::max(y0, double(y)));
            float &p = img.at(x, y);
            p = float(p * (1.0 - cover) + value * cover);
        }
    }
}

void drawText(Image &img, const Geometry *g, const Options &o, std::mt19937 &r)
{
    const int lineHeight = uniformInt(r, 7, 13);
    const int pitch = lineHeight + uniformInt(r, 3, 8);
    for (double top = uniform(r, -pitch, 0); top < img.height; top += pitch) {
        if (uniform(r, 0, 1) < 0.12)
            continue;  // paragraph gap
        double x = uniform(r, 2, 30);
        const double lineEnd = img.width - uniform(r, 0, 60);
        while (x < lineEnd) {
            const int glyphs = uniformInt(r, 2, 8);
            for (int k = 0; k < glyphs && x < lineEnd; ++k) {
                const double w = uniform(r, 2.0, 6.0);
                double y0 = top + lineHeight * 0.4;
                const double y1 = top + lineHeight * (uniform(r, 0, 1) < 0.15 ? 1.25 : 1.0);
                if (uniform(r, 0, 1) < 0.3)
                    y0 = top;
                // Thin strokes of a glyph average to grey at camera resolution.
                const float ink = float(o.black + (o.white - o.black) * uniform(r, 0.0, 0.55));
                fillRect(img, g, x, y0, x + w, y1, ink);
                x += w + uniform(r, 1.0, 3.0);
            }
            x += uniform(r, 4.0, 12.0);
        }
    }
}

void drawStripes(Image &img, const Geometry *g, const Options &o, std::mt19937 &r)
{
    const int regions = uniformInt(r, 2, 4);
    for (int k = 0; k < regions; ++k) {
        const double w = uniform(r, 0.15, 0.7) * img.width;
        const double h = uniform(r, 0.1, 0.5) * img.height;
        const double x0 = uniform(r, 0, std::max(1.0, img.width - w));
        const double y0 = uniform(r, 0, std::max(1.0, img.height - h));
        const double unit = uniform(r, 1.0, 4.0);
        const float ink = float(o.black + (o.white - o.black) * uniform(r, 0.0, 0.3));
        for (double x = x0; x < x0 + w;) {
            const double bar = unit * uniformInt(r, 1, 4);
            fillRect(img, g, x, y0, std::min(x + bar, x0 + w), y0 + h, ink);
            x += bar + unit * uniformInt(r, 1, 4);
        }
    }
}

void drawBlocks(Image &img, const Geometry *g, const Options &o, std::mt19937 &r)
{
    const int blocks = uniformInt(r, 5, 15);
    for (int k = 0; k < blocks; ++k) {
        const double w = uniform(r, 0.05, 0.4) * img.width;
        const double h = uniform(r, 0.03, 0.3) * img.height;
        const double x0 = uniform(r, -0.1, 1.0) * img.width;
        const double y0 = uniform(r, -0.1, 1.0) * img.height;
        fillRect(img, g, x0, y0, x0 + w, y0 + h, float(o.black + (o.white - o.black) * uniform(r, 0.1, 1.0)));
    }
}

// Paper grain: two octaves of smooth value noise, a few per cent either way.
void drawPaper(Image &img, std::mt19937 &r)
{
    for (const auto &[cell, amplitude] : {std::pair{24.0, 0.03}, std::pair{5.0, 0.012}}) {
        const int gw = int(img.width / cell) + 2;
        const int gh = int(img.height / cell) + 2;
        std::vector<double> grid(size_t(gw) * size_t(gh));
        for (double &v : grid)
            v = uniform(r, -1.0, 1.0);
        for (int y = 0; y < img.height; ++y) {
            const double fy = y / cell;
            const int gy = int(fy);
            const double ty = fy - gy;
            for (int x = 0; x < img.width; ++x) {
                const double fx = x / cell;
                const int gx = int(fx);
                const double tx = fx - gx;
                auto G = [&](int i, int j) { return grid[size_t(j) * size_t(gw) + size_t(i)]; };
                const double n = (G(gx, gy) * (1 - tx) + G(gx + 1, gy) * tx) * (1 - ty) +
                    (G(gx, gy + 1) * (1 - tx) + G(gx + 1, gy + 1) * tx) * ty;
                img.at(x, y) = float(img.at(x, y) * (1.0 + amplitude * n));
            }
        }
    }
}

void gaussianBlur(Image &img, double sigma)
{
    if (!(sigma > 0.05) || img.width == 0 || img.height == 0)
        return;
    const int radius = int(std::ceil(3.0 * sigma));
    std::vector<float> kernel(size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[size_t(i + radius)] = float(std::exp(-0.5 * i * i / (sigma * sigma)));
        sum += kernel[size_t(i + radius)];
    }
    for (float &k : kernel)
        k = float(k / sum);
    std::vector<float> line;
    auto pass = [&](int count, int lines, auto index) {
        line.resize(size_t(count));
        for (int l = 0; l < lines; ++l) {
            for (int i = 0; i < count; ++i) {
                float s = 0;
                for (int t = -radius; t <= radius; ++t) {
                    const int j = std::clamp(i + t, 0, count - 1);
                    s += kernel[size_t(t + radius)] * img.v[index(j, l)];
                }
                line[size_t(i)] = s;
            }
            for (int i = 0; i < count; ++i)
                img.v[index(i, l)] = line[size_t(i)];
        }
    };
    const size_t w = size_t(img.width);
    pass(img.width, img.height, [w](int i, int l) { return size_t(l) * w + size_t(i); });
    pass(img.height, img.width, [w](int i, int l) { return size_t(i) * w + size_t(l); });
}

// The light on the sensor: surface, label, bars, gradient and defocus, before noise.
Image renderLight(const std::vector<uint8_t> *modules, const Options &o, std::mt19937 &random)
{
    const int width = std::max(0, o.frameWidth);
    const int height = std::max(0, o.frameHeight);
    Image img{width, height, std::vector<float>(size_t(width) * size_t(height), float(o.white))};
    if (img.v.empty())
        return img;

    const double a = o.angle * std::numbers::pi / 180.0;
    Geometry g{o.centreX * img.width,
               o.centreY * img.height,
               std::cos(a),
               std::sin(a),
               o.moduleWidth,
               47.5 * o.moduleWidth,
               o.barHeight * img.height / 2.0,
               0,
               0};
    g.labelHalfU = g.halfCode + o.quietModules * o.moduleWidth;
    g.labelHalfV = g.halfBars + 4.0 * o.moduleWidth;
    const Geometry *label = modules ? &g : nullptr;

    switch (o.texture) {
    case Texture::Plain:
        break;
    case Texture::Paper:
        drawPaper(img, random);
        break;
    case Texture::Text:
        drawText(img, label, o, random);
        break;
    case Texture::Stripes:
        drawText(img, label, o, random);
        drawStripes(img, label, o, random);
        break;
    case Texture::Blocks:
        drawBlocks(img, label, o, random);
        drawText(img, label, o, random);
        break;
    }

    if (modules && modules->size() == 95) {
        // Bounding box of the rotated bars.
        const double ex = std::fabs(g.halfCode * g.cosA) + std::fabs(g.halfBars * g.sinA);
        const double ey = std::fabs(g.halfCode * g.sinA) + std::fabs(g.halfBars * g.cosA);
        const int x0 = std::max(0, int(std::floor(g.cx - ex)) - 1);
        const int x1 = std::min(img.width, int(std::ceil(g.cx + ex)) + 1);
        const int y0 = std::max(0, int(std::floor(g.cy - ey)) - 1);
        const int y1 = std::min(img.height, int(std::ceil(g.cy + ey)) + 1);
        const int subX = 8;
        const int subY = o.angle == 0.0 ? 1 : 4;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                int bars = 0;
                for (int j = 0; j < subY; ++j) {
                    for (int i = 0; i < subX; ++i) {
                        const double dx = x + (i + 0.5) / subX - g.cx;
                        const double dy = y + (j + 0.5) / subY - g.cy;
                        double u = dx * g.cosA + dy * g.sinA;
                        const double v = -dx * g.sinA + dy * g.cosA;
                        if (std::fabs(v) > g.halfBars)
                            continue;
                        if (o.upsideDown)
                            u = -u;
                        const double m = std::floor(u / g.moduleWidth + 47.5);
                        if (m >= 0 && m < 95 && (*modules)[size_t(m)])
                            ++bars;
                    }
                }
                if (bars == 0)
                    continue;
                const double cover = double(bars) / (subX * subY);
                float &p = img.at(x, y);
                p = float(p * (1.0 - cover) + o.black * cover);
            }
        }
    }

    if (o.gradient != 0.0) {
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                img.at(x, y) = float(img.at(x, y) * (1.0 - o.gradient * (x + 0.5) / img.width));
    }

    gaussianBlur(img, o.blur * o.moduleWidth);
    return img;
}

GreyFrame quantise(int width, int height, const std::vector<float> &light, double sd, std::mt19937 &random)
{
    GreyFrame frame;
    frame.width = width;
    frame.height = height;
    frame.pixels.assign(light.size(), 0);
    std::normal_distribution<double> noise(0.0, sd > 0 ? sd : 1.0);
    for (size_t i = 0; i < light.size(); ++i) {
        double v = light[i];
        if (sd > 0)
            v += noise(random);
        frame.pixels[i] = uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
    }
    return frame;
}

GreyFrame render(const std::vector<uint8_t> *modules, const Options &o)
{
    std::mt19937 random(o.seed);
    const Image img = renderLight(modules, o, random);
    return quantise(img.width, img.height, img.v, o.noise, random);
}

Scene renderScene(const std::vector<uint8_t> *modules, const Options &o)
{
    std::mt19937 random(o.seed);
    Image img = renderLight(modules, o, random);
    return Scene{img.width, img.height, std::move(img.v), o.noise, o.seed};
}

int mod10(const std::string &digits, int firstWeight, int secondWeight)
{
    int sum = 0;
    for (size_t i = 0; i < digits.size(); ++i)
        sum += (i % 2 == 0 ? firstWeight : secondWeight) * (digits[i] - '0');
    return (10 - sum % 10) % 10;
}

}  // namespace

std::vector<uint8_t> modulesForCode(const std::string &digits)
{
    if (!allDigits(digits) || (digits.size() != 12 && digits.size() != 13))
        return {};
    const std::string ean = digits.size() == 12 ? "0" + digits : digits;
    std::vector<uint8_t> modules;
    modules.reserve(95);
    modules.insert(modules.end(), {1, 0, 1});
    const char *parity = kParity[ean[0] - '0'];
    for (int d = 1; d <= 6; ++d)
        appendDigit(modules, ean[size_t(d)] - '0', parity[d - 1] == '1', 0);
    modules.insert(modules.end(), {0, 1, 0, 1, 0});
    for (int d = 7; d <= 12; ++d)
        appendDigit(modules, ean[size_t(d)] - '0', false, 1);
    modules.insert(modules.end(), {1, 0, 1});
    return modules;
}

GreyFrame renderCode(const std::string &digits, const Options &options)
{
    const std::vector<uint8_t> modules = modulesForCode(digits);
    return render(modules.empty() ? nullptr : &modules, options);
}

GreyFrame renderBackground(const Options &options)
{
    return render(nullptr, options);
}

Scene renderCodeScene(const std::string &digits, const Options &options)
{
    const std::vector<uint8_t> modules = modulesForCode(digits);
    return renderScene(modules.empty() ? nullptr : &modules, options);
}

Scene renderBackgroundScene(const Options &options)
{
    return renderScene(nullptr, options);
}

GreyFrame expose(const Scene &scene, uint32_t presentation)
{
    std::seed_seq seeds{scene.seed, presentation, 0x5eedu};
    std::mt19937 random(seeds);
    return quantise(scene.width, scene.height, scene.light, scene.noise, random);
}

int eanCheckDigit(const std::string &first12)
{
    return mod10(first12.substr(0, 12), 1, 3);
}

int upcCheckDigit(const std::string &first11)
{
    return mod10(first11.substr(0, 11), 3, 1);
}

std::string randomCode(std::mt19937 &random, bool upc)
{
    std::string s;
    const int length = upc ? 11 : 12;
    for (int i = 0; i < length; ++i)
        s.push_back(char('0' + (i == 0 && !upc ? uniformInt(random, 1, 9) : uniformInt(random, 0, 9))));
    s.push_back(char('0' + (upc ? upcCheckDigit(s) : eanCheckDigit(s))));
    return s;
}

std::string withWrongCheckDigit(const std::string &code)
{
    if (code.empty())
        return code;
    std::string s = code;
    s.back() = char('0' + (s.back() - '0' + 1) % 10);
    return s;
}

bool writePGM(const GreyFrame &frame, const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "P5\n%d %d\n255\n", frame.width, frame.height);
    const bool ok = std::fwrite(frame.pixels.data(), 1, frame.pixels.size(), f) == frame.pixels.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace barcoderender
