#pragma once

// RTF reading and writing, our own: Qt reads no RTF.
//
// The reader takes what Mac programs and word processors write: code pages (cp1252, Mac Roman and
// the others ICU knows), \u with \uc, font and colour tables, HYPERLINK fields, and skips what is
// not text (style sheets, document info, pictures, binary data, unknown \* groups). Hostile input
// is bounded: nesting depth, runs and \bin lengths are limited, and reading stops with an error.
//
// The writer produces deterministic 7-bit RTF with font and colour tables in the shape Mac
// programs write, which the reader reads back to an equal value.

#include "platform/text/StyledText.h"

#include <QByteArray>
#include <QString>

namespace platform {

struct RtfLimits {
    int maxDepth = 1000;   // nesting of groups
    int maxRuns = 200000;  // attribute changes that reach the text
    qsizetype maxInputSize = qsizetype(256) * 1024 * 1024;
};

struct RtfReadResult {
    StyledText text;  // what was read, up to the error when there is one
    QString error;    // empty when the whole document was read
    bool ok() const { return error.isEmpty(); }
};

RtfReadResult readRtf(const QByteArray &rtf, const RtfLimits &limits = RtfLimits());
QByteArray writeRtf(const StyledText &text);

// True when the bytes start like RTF ("{\rtf", after white space).
bool looksLikeRtf(const QByteArray &data);

}  // namespace platform
