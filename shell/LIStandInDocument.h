#pragma once

// Until the library document and its window exist, the launch opens the library in a plain
// window: the items' titles in library order. Closing it saves the library and quits.

#include <QString>

#include <memory>

class LILibrary;
class QListWidget;
class QWidget;

class LIStandInDocument {
public:
    // Opens the library of the library folder and shows its window.
    LIStandInDocument();
    ~LIStandInDocument();

    LILibrary *library() const { return m_library.get(); }
    QWidget *window() const;
    // Selects the item a link names; false when none does.
    bool openItemLink(const QString &link);
    // The closing save.
    void close();

    // Installs the launch hooks that make, raise and close the stand-in document.
    static void installLaunchHooks();
    // The document the hooks made, if any.
    static LIStandInDocument *current();

private:
    void reload();

    std::shared_ptr<LILibrary> m_library;
    std::unique_ptr<QListWidget> m_list;
    bool m_closed = false;
};
