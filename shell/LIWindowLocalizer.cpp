/*
 * Replaces the texts of loaded windows, menus and actions with their translations, using the
 * existing text as the lookup key. install registers a load hook that picks a string table by
 * resource name and interface language, then walks the window and the outlets outside it. Widgets,
 * menus and actions recurse into one another, so submenus and nested widgets are reached. Because
 * the shown text is the key, a text already translated is no longer a reliable key, and several
 * checks here avoid a second visit.
 */
#include "shell/LIWindowLocalizer.h"

#include "platform/appkit/Document.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>

namespace LIWindowLocalizer {

namespace {

QString translated(const QString &text, const platform::StringTable &table)
{
    if (text.isEmpty())
        return text;
    // A text the table lacks stays as it is, so a partial table leaves the rest in the source
    // language.
    return table.find(text).value_or(text);
}

bool excluded(const QObject *object)
{
    // An object without the property is localized; only a value that converts to false opts out.
    // For a widget or menu this also skips everything below it.
    const QVariant flag = object->property("shouldLocalize");
    return flag.isValid() && !flag.toBool();
}

void localizeMenu(QMenu *menu, const platform::StringTable &table);

void localizeAction(QAction *action, const platform::StringTable &table)
{
    if (excluded(action))
        return;
    action->setText(translated(action->text(), table));
    // Must follow setText: Qt derives an unset tooltip from the action's text, so this reads one
    // made from the translated text and stores it as the action's own.
    action->setToolTip(translated(action->toolTip(), table));
    if (QMenu *submenu = action->menu())
        localizeMenu(submenu, table);
}

void localizeMenu(QMenu *menu, const platform::StringTable &table)
{
    if (excluded(menu))
        return;
    menu->setTitle(translated(menu->title(), table));
    for (QAction *action : menu->actions())
        localizeAction(action, table);
}

void localizeWidget(QWidget *widget, const platform::StringTable &table)
{
    if (excluded(widget))
        return;
    // A QMenu is a QWidget too, so it is caught first; its submenus are reached through its
    // actions instead of its children.
    if (auto *menu = qobject_cast<QMenu *>(widget)) {
        localizeMenu(menu, table);
        return;
    }
    if (widget->isWindow())
        widget->setWindowTitle(translated(widget->windowTitle(), table));
    widget->setToolTip(translated(widget->toolTip(), table));
    if (auto *box = qobject_cast<QGroupBox *>(widget)) {
        box->setTitle(translated(box->title(), table));
    } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        for (int i = 0; i < combo->count(); ++i)
            combo->setItemText(i, translated(combo->itemText(i), table));
    } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        auto *tool = qobject_cast<QToolButton *>(widget);
        // A button that shows only its image keeps its text untouched; its tooltip has already
        // been translated above.
        const bool imageOnly = button->text().isEmpty() ||
            (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !button->icon().isNull());
        if (!imageOnly)
            button->setText(translated(button->text(), table));
        QMenu *menu = nullptr;
        if (auto *push = qobject_cast<QPushButton *>(widget))
            menu = push->menu();
        else if (tool)
            menu = tool->menu();
        if (menu)
            localizeMenu(menu, table);
    } else if (auto *label = qobject_cast<QLabel *>(widget)) {
        label->setText(translated(label->text(), table));
    } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        edit->setText(translated(edit->text(), table));
        edit->setPlaceholderText(translated(edit->placeholderText(), table));
    } else if (auto *tabs = qobject_cast<QTabWidget *>(widget)) {
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setTabText(i, translated(tabs->tabText(i), table));
            tabs->setTabToolTip(i, translated(tabs->tabToolTip(i), table));
        }
    } else if (auto *bar = qobject_cast<QTabBar *>(widget)) {
        // The tab bar inside a QTabWidget is skipped, since its tabs were translated through the
        // QTabWidget and would be looked up again by their translated text.
        if (!qobject_cast<QTabWidget *>(bar->parentWidget()))
            for (int i = 0; i < bar->count(); ++i) {
                bar->setTabText(i, translated(bar->tabText(i), table));
                bar->setTabToolTip(i, translated(bar->tabToolTip(i), table));
            }
    }
    for (QAction *action : widget->actions())
        localizeAction(action, table);
    for (QObject *child : widget->children()) {
        if (auto *w = qobject_cast<QWidget *>(child))
            localizeWidget(w, table);
        else if (auto *m = qobject_cast<QMenu *>(child))
            localizeMenu(m, table);
    }
}

}  // namespace

void localize(QObject *object, const platform::StringTable &table)
{
    if (!object)
        return;
    // The order matters here as well: a menu would also pass the QWidget test.
    if (auto *menu = qobject_cast<QMenu *>(object))
        localizeMenu(menu, table);
    else if (auto *widget = qobject_cast<QWidget *>(object))
        localizeWidget(widget, table);
    else if (auto *action = qobject_cast<QAction *>(object))
        localizeAction(action, table);
}

std::shared_ptr<const platform::StringTable> tableForResource(const QString &resourceName)
{
    const QStringList languages = QLocale().uiLanguages();
    if (languages.isEmpty())
        return nullptr;
    // Only the first preferred language counts, cut down to its language part: both "de-AT" and
    // "de_AT" give "de".
    const QString language = languages.front().section(u'-', 0, 0).section(u'_', 0, 0);
    // Null means there is nothing to translate, and the hook then leaves the texts alone. English
    // and the C locale use the texts as they stand.
    if (language.isEmpty() || language == QLatin1String("en") || language == QLatin1String("C"))
        return nullptr;
    QFile file(QStringLiteral(":/strings/%1.lproj/%2.strings").arg(language, resourceName));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return std::make_shared<platform::StringTable>(platform::StringTable::parse(file.readAll()));
}

void install()
{
    platform::WindowResources::setLoadHook([](const QString &name, QWidget *window, platform::OutletTable &outlets) {
        const auto table = tableForResource(name);
        if (!table)
            return;
        if (window)
            localize(window, *table);
        // Widgets inside the window were covered by the walk above, so only outlets outside it
        // remain. An outlet that is no widget casts to null, for which isAncestorOf answers false,
        // so actions named as outlets are localized here.
        for (const QString &outlet : outlets.names())
            if (QObject *object = outlets.qobject(outlet);
                object && object != window && !(window && window->isAncestorOf(qobject_cast<QWidget *>(object))))
                localize(object, *table);
    });
}

}  // namespace LIWindowLocalizer
