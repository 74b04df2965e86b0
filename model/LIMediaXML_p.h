#pragma once

// Steps of the item XML code that the library file and the tests use.

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class LILibraryInterface;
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

}  // namespace LIMediaXMLPrivate
