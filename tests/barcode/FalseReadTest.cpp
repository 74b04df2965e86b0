// Frames without a code: printed text, paper grain, packaging stripes and blocks, with blur and
// noise. No code may come out of them.

#include "BarcodeTestSupport.h"

#include <gtest/gtest.h>

using namespace barcodetest;

TEST(FalseReads, TexturedFramesWithoutACodeGiveNothing)
{
    // Each frame is shown three times, so readings of one frame and of repeated frames both
    // count; longer still and noisy showings are the vote's tests.
    for (Texture texture : {Texture::Paper, Texture::Text, Texture::Stripes, Texture::Blocks}) {
        for (uint32_t seed = 0; seed < 50; ++seed) {
            Options o;
            o.texture = texture;
            o.seed = 500 + seed;
            o.noise = (seed % 3) * 0.01;
            o.blur = (seed % 4) * 0.3;
            o.moduleWidth = 2.5;
            const GreyFrame frame = barcoderender::renderBackground(o);
            VQBarcodeScannerPrivate scanner;
            EXPECT_TRUE(scanRepeatedly(scanner, frame, 3).isNull()) << int(texture) << " seed " << seed;
            for (uint32_t r = 0; r < 5; ++r) {
                float badness = 0;
                const QString code = scanner.decodeBarcodeFromRow(r, nullptr, &badness);
                // Whatever a row yields here is a weak template reading: never an edge reading
                // (badness 14), never one that reports at once.
                if (!code.isEmpty()) {
                    EXPECT_NE(badness, 14.0f) << int(texture) << " seed " << seed;
                    EXPECT_GT(badness, 7.0f) << int(texture) << " seed " << seed;
                }
            }
        }
    }
}
