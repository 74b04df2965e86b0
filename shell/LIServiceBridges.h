#pragma once

namespace vl {
// Joins services that the data and lookup layers reach through seams to the application layer:
// the corrupt-library question through the presenter, spoken feedback through the synthesizer.
void installServiceBridges();
}  // namespace vl
