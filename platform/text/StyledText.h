#pragma once

// Immutable styled text: a string with runs of attributes. Placeholder form; the full value
// (runs, RTF, HTML) lives here too.

#include <QString>

namespace platform {

class StyledText {
public:
    StyledText() = default;
    explicit StyledText(QString text) : m_text(std::move(text)) {}

    QString plainText() const { return m_text; }
    bool isEqual(const StyledText &other) const { return m_text == other.m_text; }

private:
    QString m_text;
};

}  // namespace platform
