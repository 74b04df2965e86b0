#pragma once

// A display name that also carries a count badge for the source list. It reads as its text
// everywhere (description, equality); only the source-list cell looks at the badge. Immutable:
// sharing the object is the copy.

#include "platform/foundation/Object.h"

#include <QColor>
#include <QString>

#include <optional>

class VQStringForDisplayWithCountAndColors : public platform::Object {
    VQ_OBJECT(VQStringForDisplayWithCountAndColors, platform::Object, platform::ClassDescriptor)
public:
    VQStringForDisplayWithCountAndColors() = default;
    VQStringForDisplayWithCountAndColors(const QString &string, unsigned count, std::optional<QColor> countTextColor,
                                         std::optional<QColor> countBackgroundColor);

    const QString &string() const { return m_string; }
    qsizetype length() const { return m_string.size(); }
    QChar characterAtIndex(qsizetype index) const { return m_string.at(index); }
    unsigned count() const { return m_count; }
    // No text colour: no badge is drawn.
    const std::optional<QColor> &countTextColor() const { return m_countTextColor; }
    const std::optional<QColor> &countBackgroundColor() const { return m_countBackgroundColor; }
    bool drawsBadge() const { return m_countTextColor.has_value(); }

    QString description() const override { return m_string; }
    bool isEqual(const platform::Object &other) const override;
    size_t hash() const override { return qHash(m_string); }

    static void declareKeys(platform::KeyTable<VQStringForDisplayWithCountAndColors> &keys);

private:
    QString m_string;
    unsigned m_count = 0;
    std::optional<QColor> m_countTextColor;
    std::optional<QColor> m_countBackgroundColor;
};
