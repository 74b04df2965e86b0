#pragma once

// The text of a Word 97-2003 document: the compound file's "WordDocument" and table streams,
// the file information block and the piece table. Only the text pieces are read, so deleted
// text that a fast save leaves in the file is not found.
//
// The input is outside data: every sector number, chain, size and offset is checked, chains
// are walked at most once per sector (a cycle is an error), and the text is at most as long as
// the pieces the file really holds.

#include <QByteArray>
#include <QString>

struct WordDocumentText {
    QString text;
    // Empty on success.
    QString error;
    bool ok() const { return error.isEmpty(); }
};

WordDocumentText readWordDocumentText(const QByteArray &file);
