#pragma once

// What the details folder joins at launch: the panes' shop and lookup services, the hosted panes
// of every details view, and the library document's details window and detail-pane hooks.

struct LIDocumentHooks;

namespace vl {
void installDetails(LIDocumentHooks &hooks);
// The recommendations, new-item, choice-among-matches and lookup-in-progress panes of every
// details view built afterwards (idempotent; part of installDetails).
void installDetailPanes();
}  // namespace vl
