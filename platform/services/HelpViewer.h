#pragma once

// The help pages: program resources shown in a browser window that loads nothing but resources.
// A web or mail link in a page goes to the workspace; anything else a page names (a remote
// picture, a style sheet on a server, a local file) is not loaded.

#include <QTextBrowser>
#include <QUrl>

namespace platform {

class HelpBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit HelpBrowser(QWidget *parent = nullptr);

    QVariant loadResource(int type, const QUrl &name) override;
    // Whether a page may load url: resources only.
    static bool isLoadable(const QUrl &url);

private:
    void follow(const QUrl &url);
};

// The index page of the program's help.
QUrl helpIndexURL();
// 0 when the index page exists, else -43 (file not found).
int registerHelpBook(const QUrl &index = helpIndexURL());

// The one help window (made on first use), showing page (the index when empty).
HelpBrowser *showHelp(const QUrl &page = {});

}  // namespace platform
