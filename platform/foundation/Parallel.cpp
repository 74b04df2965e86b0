/*
 * Spreads indexed work over short-lived threads and joins them before returning, so work may refer
 * to the caller's locals. runInPieces builds on runInParallel: its threads draw piece numbers from
 * one shared atomic counter until none is left.
 */
#include "platform/foundation/Parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

void runInParallel(std::size_t count, const std::function<void(std::size_t)> &work)
{
    if (count <= 1) {
        if (count)
            work(0);
        return;
    }
    std::exception_ptr error;
    std::mutex errorMutex;
    // An exception leaving a std::thread would end the program, so each part's is caught here and
    // the first is kept for the calling thread.
    auto guarded = [&](std::size_t t) {
        try {
            work(t);
        } catch (...) {
            std::lock_guard lock(errorMutex);
            if (!error)
                error = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    std::size_t started = 1;
    try {
        // After a failed start, started is the first index without a thread; those from there on
        // run here after part 0.
        for (; started < count; ++started)
            workers.emplace_back(guarded, started);
    } catch (const std::system_error &) {
    }
    guarded(0);
    for (std::size_t t = started; t < count; ++t)
        guarded(t);
    for (std::thread &thread : workers)
        thread.join();
    if (error)
        std::rethrow_exception(error);
}

void runInPieces(std::size_t count, std::size_t threads, std::size_t piece,
                 const std::function<void(std::size_t, std::size_t)> &work)
{
    piece = std::max<std::size_t>(1, piece);
    // Rounds up: 10 elements in pieces of 4 make 3 pieces, the last being [8, 10).
    const std::size_t pieces = count / piece + (count % piece ? 1 : 0);
    std::atomic<std::size_t> next{0};
    runInParallel(std::min(std::max<std::size_t>(1, threads), pieces), [&](std::size_t) {
        for (std::size_t p; (p = next.fetch_add(1, std::memory_order_relaxed)) < pieces;)
            work(p * piece, std::min(count, (p + 1) * piece));
    });
}

std::size_t partsFor(std::size_t count, std::size_t perPart, std::size_t maxParts)
{
    return std::min<std::size_t>({maxParts, std::max(1u, std::thread::hardware_concurrency()), count / perPart + 1});
}

}  // namespace platform
