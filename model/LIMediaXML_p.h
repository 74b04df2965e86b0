#pragma once

// Test and benchmark hooks of the item XML code.

namespace LIMediaXMLPrivate {

// The threads a library file's items are read on: 0 (the default) lets the reading choose by
// the machine and the number of items; 1 reads them on the calling thread alone.
void setLoadThreadCount(int threads);

}  // namespace LIMediaXMLPrivate
