// Work cut into parts run on threads of their own, for the large one-off passes of a library
// (its load, its first sort, its categories' items).
#pragma once

#include <cstddef>
#include <functional>

namespace platform {

// Runs work(0) .. work(count - 1), work(0) on this thread; a thread that cannot be started
// leaves its part to this one. The first exception is raised here once all have ended.
void runInParallel(std::size_t count, const std::function<void(std::size_t)> &work);

// Runs work(begin, end) over [0, count) cut into pieces of piece elements (the last one
// shorter), taken in turn by up to threads threads, this one among them: a thread the machine
// runs late takes fewer pieces instead of holding up the others. Exceptions as runInParallel.
void runInPieces(std::size_t count, std::size_t threads, std::size_t piece,
                 const std::function<void(std::size_t, std::size_t)> &work);

// How many parts to cut count elements into: one per perPart elements begun, at most maxParts
// and the machine's cores.
std::size_t partsFor(std::size_t count, std::size_t perPart, std::size_t maxParts = 8);

}  // namespace platform
