#pragma once

// Writes items as tab-delimited text: a header of the columns' XML attribute names ("medium"
// first), then one line per item. Every character of the file is ASCII.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class LIMedia;

class LITabDelimitedExporter {
public:
    LITabDelimitedExporter() = default;

    const std::vector<std::shared_ptr<LIMedia>> &items() const { return m_items; }
    void setItems(std::vector<std::shared_ptr<LIMedia>> items) { m_items = std::move(items); }

    // Written atomically: on failure any earlier file at path is left as it was. The error text
    // is set when it fails.
    bool exportToPath(const QString &path, QString *error = nullptr) const;

    // The column keys for the items, in output order ("medium" first).
    QStringList columnKeys() const;
    // The whole file's text.
    QString exportedText() const;

private:
    std::vector<std::shared_ptr<LIMedia>> m_items;
};
