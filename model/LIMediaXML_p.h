#pragma once

// Steps of the item XML code that the library file and the tests use.

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class LILibraryInterface;
class LILibraryItemDigest;
class LIMedia;
class VQXMLTree;

namespace LIMediaXMLPrivate {

// The threads a library file's items are read and written on: 0 (the default) lets the reading
// and writing choose by the machine and the number of items; 1 keeps them on the calling thread.
void setLibraryFileThreadCount(int threads);
// The threads for a library file of itemCount items.
int libraryFileThreads(std::size_t itemCount);

// Told, while a library file's items are read, the byte range [from, to) of the parsed buffer
// that nothing reads again (offsets as pugixml gives them).
using ReleaseRange = std::function<void(std::ptrdiff_t from, std::ptrdiff_t to)>;

// LIMediaXML::loadItemChildrenOfXMLTree for the `items` element of a library file, which it
// empties as it goes: the elements read leave the tree, and release hears of their bytes.
void loadLibraryFileItems(const VQXMLTree &items, std::vector<std::shared_ptr<LIMedia>> &array,
                          LILibraryInterface *library, int fileVersion, const ReleaseRange &release);

// Builds the items of a library file's `items` element from runs of its bytes, each run a
// sequence of whole child elements, while the runs are still being found: every run is copied
// into a buffer of the worker thread that reads it (the file's bytes are never written, so its
// pages are shared and never copied on write), release hears of its bytes, and it is parsed
// there and its items made (on the calling thread for one thread). Nothing reaches the library or
// runs a hook before take, which hands the items on in file order.
class LibraryItemRuns {
public:
    LibraryItemRuns(LILibraryInterface *library, int threads, ReleaseRange release);
    ~LibraryItemRuns();  // what was never taken is discarded
    LibraryItemRuns(const LibraryItemRuns &) = delete;
    LibraryItemRuns &operator=(const LibraryItemRuns &) = delete;

    // The run of size bytes at data, offset bytes into the file; the bytes stay valid until
    // finish answers.
    void add(const char *data, std::size_t size, std::ptrdiff_t offset);
    // Waits until every run added is read; false when one of them did not parse.
    bool finish();
    // The items in file order, with the hooks the single-threaded reading runs on each, and
    // with digest (when given) their digest, gathered as they were made. When making an item
    // raised, the items before it are handed on and the raise goes on.
    void take(std::vector<std::shared_ptr<LIMedia>> &array, LILibraryItemDigest *digest = nullptr);
    // Leaves every item made out of the library (the file is then read another way).
    void discard();

    struct State;

private:
    std::unique_ptr<State> m_state;
};

}  // namespace LIMediaXMLPrivate
