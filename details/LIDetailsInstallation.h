#pragma once

// What the details folder joins at launch: the panes' shop and lookup services, and the library
// document's details window and detail-pane hooks.

struct LIDocumentHooks;

namespace vl {
void installDetails(LIDocumentHooks &hooks);
}  // namespace vl
