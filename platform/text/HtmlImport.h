#pragma once

// HTML goes into styled text through QTextDocument's importer, with every resource refused: the
// HTML of web answers and of user files must not make us read local files or anything else.

#include <QTextDocument>

#include <atomic>

namespace platform {

// A text document that answers nothing for any resource (images, style sheets) and counts the
// requests. Lay it out only after the picture fragments are gone: Qt's image handler falls back on
// reading a path itself when the resource is empty.
class ResourcelessTextDocument : public QTextDocument {
public:
    explicit ResourcelessTextDocument(QObject *parent = nullptr);
    int resourceRequests() const { return m_requests.load(); }

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    std::atomic<int> m_requests{0};
};

}  // namespace platform
