#include "platform/foundation/Parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

TEST(RunInPieces, VisitsEveryElementOnceInWholePieces)
{
    struct Case {
        std::size_t count, threads, piece;
    } cases[] = {
        {0, 4, 16},   {1, 4, 16},   {15, 4, 16},   {16, 4, 16}, {17, 4, 16},
        {1000, 3, 7}, {1000, 8, 1}, {1000, 1, 64}, {64, 0, 8},  // no threads asked for: this one
        {10, 4, 0},                                             // no piece size: pieces of one
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " " << c.threads << " " << c.piece);
        std::vector<std::atomic<int>> visits(c.count);
        std::atomic<bool> wellCut{true};
        const std::size_t piece = c.piece ? c.piece : 1;
        platform::runInPieces(c.count, c.threads, c.piece, [&](std::size_t from, std::size_t to) {
            if (from % piece != 0 || to <= from || to - from > piece || (to - from < piece && to != c.count))
                wellCut = false;
            for (std::size_t i = from; i < to && i < c.count; ++i)
                ++visits[i];
        });
        EXPECT_TRUE(wellCut);
        for (std::size_t i = 0; i < c.count; ++i)
            ASSERT_EQ(visits[i].load(), 1) << i;
    }
}

TEST(RunInPieces, AnExceptionOnAnyThreadReachesTheCaller)
{
    EXPECT_THROW(platform::runInPieces(1000, 4, 10,
                                       [](std::size_t from, std::size_t) {
                                           if (from == 500)
                                               throw std::runtime_error("piece 50");
                                       }),
                 std::runtime_error);
}

}  // namespace
