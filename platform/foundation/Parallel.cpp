#include "platform/foundation/Parallel.h"

#include <algorithm>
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

std::size_t partsFor(std::size_t count, std::size_t perPart, std::size_t maxParts)
{
    return std::min<std::size_t>({maxParts, std::max(1u, std::thread::hardware_concurrency()), count / perPart + 1});
}

}  // namespace platform
