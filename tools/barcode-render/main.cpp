// barcode-render: writes one rendered frame as a PGM, for looking at what the tests and
// benchmarks feed the recogniser.
//   barcode-render DIGITS|none OUT.pgm [--size WxH] [--module PX] [--blur MODULES] [--noise SD]
//                  [--seed N] [--angle DEG] [--upside-down] [--texture plain|paper|text|stripes|blocks]
//                  [--contrast WHITE,BLACK] [--gradient F] [--centre X,Y]

#include "BarcodeRender.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace barcoderender;

static int usage()
{
    std::fprintf(stderr,
                 "usage: barcode-render DIGITS|none OUT.pgm [--size WxH] [--module PX] [--blur MODULES]\n"
                 "       [--noise SD] [--seed N] [--angle DEG] [--upside-down]\n"
                 "       [--texture plain|paper|text|stripes|blocks] [--contrast WHITE,BLACK]\n"
                 "       [--gradient F] [--centre X,Y]\n");
    return 2;
}

int main(int argc, char **argv)
{
    if (argc < 3)
        return usage();
    const std::string digits = argv[1];
    const std::string out = argv[2];
    Options o;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--upside-down") {
            o.upsideDown = true;
            continue;
        }
        if (!v)
            return usage();
        ++i;
        if (a == "--size" && std::sscanf(v, "%dx%d", &o.frameWidth, &o.frameHeight) == 2) {
        } else if (a == "--module") {
            o.moduleWidth = std::atof(v);
        } else if (a == "--blur") {
            o.blur = std::atof(v);
        } else if (a == "--noise") {
            o.noise = std::atof(v);
        } else if (a == "--seed") {
            o.seed = uint32_t(std::strtoul(v, nullptr, 10));
        } else if (a == "--angle") {
            o.angle = std::atof(v);
        } else if (a == "--gradient") {
            o.gradient = std::atof(v);
        } else if (a == "--contrast" && std::sscanf(v, "%lf,%lf", &o.white, &o.black) == 2) {
        } else if (a == "--centre" && std::sscanf(v, "%lf,%lf", &o.centreX, &o.centreY) == 2) {
        } else if (a == "--texture") {
            const std::string t = v;
            if (t == "plain")
                o.texture = Texture::Plain;
            else if (t == "paper")
                o.texture = Texture::Paper;
            else if (t == "text")
                o.texture = Texture::Text;
            else if (t == "stripes")
                o.texture = Texture::Stripes;
            else if (t == "blocks")
                o.texture = Texture::Blocks;
            else
                return usage();
        } else {
            return usage();
        }
    }
    if (digits != "none" && modulesForCode(digits).empty()) {
        std::fprintf(stderr, "barcode-render: %s is not 12 or 13 digits\n", digits.c_str());
        return 2;
    }
    const GreyFrame frame = digits == "none" ? renderBackground(o) : renderCode(digits, o);
    if (!writePGM(frame, out)) {
        std::fprintf(stderr, "barcode-render: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
