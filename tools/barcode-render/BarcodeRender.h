#pragma once

// Draws EAN-13 and UPC-A codes into 8-bit grey frames the way a camera would see them: a
// printed label on a textured surface, at a given module width, tilt, defocus blur, light
// gradient and sensor noise. Everything is seeded, so a frame is the same on every run.
// For tests and benchmarks only; not shipped.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace barcoderender {

struct GreyFrame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // rows of width bytes, top to bottom

    const uint8_t *data() const { return pixels.data(); }
    uint32_t rowSpan() const { return uint32_t(width); }
    uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

enum class Texture {
    Plain,    // bare paper
    Paper,    // paper grain: smooth low-contrast blotches and fine grain
    Text,     // lines of printed text-like glyphs around the label
    Stripes,  // regions of random vertical bars (packaging graphics, ruled patterns)
    Blocks,   // random grey rectangles and text
};

struct Options {
    int frameWidth = 640;
    int frameHeight = 480;
    double moduleWidth = 2.5;  // pixels per module; fractional allowed
    double blur = 0.0;         // Gaussian sigma in modules (applied to the whole picture, as defocus)
    double noise = 0.0;        // Gaussian sensor noise, standard deviation as a fraction of full scale
    uint32_t seed = 1;         // texture and noise
    double white = 0.9;        // paper reflectance
    double black = 0.12;       // ink reflectance
    double gradient = 0.0;     // light falls off by this fraction from the left edge to the right
    double centreX = 0.5;      // code centre, as fractions of the frame
    double centreY = 0.5;
    double angle = 0.0;          // tilt in degrees, counter-clockwise
    bool upsideDown = false;     // the code turned by 180 degrees
    double barHeight = 0.4;      // bar height as a fraction of the frame height
    double quietModules = 10.0;  // clear label on each side of the code, in modules
    Texture texture = Texture::Text;
};

// The 95 modules of a code (1 = bar): 12 digits draw a UPC-A code, 13 an EAN-13 code. The check
// digit is drawn as given, right or wrong. Empty for anything else.
std::vector<uint8_t> modulesForCode(const std::string &digits);

// A frame with the code drawn on a label over the chosen texture.
GreyFrame renderCode(const std::string &digits, const Options &options);
// The same surface with no code on it.
GreyFrame renderBackground(const Options &options);

// The light of a frame before sensor noise. Exposed again with fresh noise, it is a camera held
// still in front of the same scene: the frames differ in their noise only.
struct Scene {
    int width = 0;
    int height = 0;
    std::vector<float> light;  // 0.0 to 1.0, rows top to bottom
    double noise = 0.0;
    uint32_t seed = 1;
};
Scene renderCodeScene(const std::string &digits, const Options &options);
Scene renderBackgroundScene(const Options &options);
// Presentation n of the scene, with its own noise for each n (the still frame of renderCode is
// none of them).
GreyFrame expose(const Scene &scene, uint32_t presentation);

// Check digits, computed here so fixtures do not depend on the code under test.
int eanCheckDigit(const std::string &first12);
int upcCheckDigit(const std::string &first11);
// A random valid code: 12 digits (UPC-A) or 13 digits (EAN-13, first digit 1 to 9).
std::string randomCode(std::mt19937 &random, bool upc);
// The code with its last digit changed, so that its check digit is wrong.
std::string withWrongCheckDigit(const std::string &code);

// Binary PGM (P5). Returns false when the file cannot be written.
bool writePGM(const GreyFrame &frame, const std::string &path);

}  // namespace barcoderender
