#pragma once

// The document's Print command prints the catalogue of the shown items, headed by the list's
// sort, with the program's sort vocabulary naming the index texts.

// Joins the document's print hook to the printed catalogue (kept when already set). Idempotent.
void installCataloguePrinting();
