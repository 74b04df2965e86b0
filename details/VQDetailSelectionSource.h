#pragma once

// What a pane's views bind to: "selection.K" read through the controller's selection, with the
// changes followed by one class-wide listener on the items filtered by the selected set, instead
// of an observer per selected item and key (select-all of 10,000 items would otherwise register
// and drop hundreds of thousands of observers at every selection change).

#include "platform/foundation/Object.h"

#include <QHash>
#include <QSet>

#include <memory>
#include <optional>
#include <vector>

namespace platform {
class ObjectController;
}

class VQDetailSelectionSource;

// The object standing for the selection: reads and writes go to the controller's selection.
class VQDetailSelection final : public platform::Object {
    VQ_OBJECT(VQDetailSelection, platform::Object, platform::ClassDescriptor)
public:
    VQDetailSelection() = default;
    explicit VQDetailSelection(VQDetailSelectionSource *source) : m_source(source) {}

    platform::Value valueForKey(const QString &key) const override;
    platform::Value valueForKeyPath(const QString &keyPath) const override;
    void setValueForKey(const platform::Value &value, const QString &key) override;
    void setValueForKeyPath(const platform::Value &value, const QString &keyPath) override;
    bool isObserved(const QString &key) const { return m_observed.value(key) > 0; }

protected:
    void observationStarted(const QString &key) override { ++m_observed[key]; }
    void observationEnded(const QString &key) override { --m_observed[key]; }

private:
    friend class VQDetailSelectionSource;
    VQDetailSelectionSource *m_source = nullptr;
    QHash<QString, int> m_observed;
};

class VQDetailSelectionSource final : public platform::Object {
    VQ_OBJECT(VQDetailSelectionSource, platform::Object, platform::ClassDescriptor)
public:
    VQDetailSelectionSource() = default;
    ~VQDetailSelectionSource() override;
    static std::shared_ptr<VQDetailSelectionSource> make(std::shared_ptr<platform::ObjectController> controller);

    std::shared_ptr<platform::ObjectController> controller() const { return m_controller.lock(); }
    // Every selected item is of a kind without key (so the selection reads not applicable
    // without reading any item).
    bool allSelectedLackKey(const QString &key) const;
    // The selection's value for one plain key, read straight from the selected objects with the
    // controller's rule (first difference gives multiple values); nullopt when it cannot. While
    // a selection change is announced, each key is read once for all the views that ask.
    std::optional<platform::Value> readPlainKey(const QString &key) const;
    // Some selected object's value for key is text of at least minimumLength characters.
    bool selectionIncludesText(const QString &key, qsizetype minimumLength = 1) const;
    // Something is selected and every selected object is of cls or a subclass.
    bool allSelectedAreKindOf(const platform::ClassDescriptor &cls) const;
    platform::Value valueForKey(const QString &key) const override;
    platform::Value valueForKeyPath(const QString &keyPath) const override;
    void setValueForKeyPath(const platform::Value &value, const QString &keyPath) override;

private:
    void selectionChanged();
    void itemChanged(const platform::Change &change);
    void noteSelected();
    bool isSelected(const platform::Object *object);
    // The selection's value for key, stopping at the first difference.
    platform::Value readKey(const QString &key) const;
    // Calls fn with the value of each selected object whose value may differ from the first
    // one's (the first included), until fn answers false. The objects must all be items.
    template <class Fn>
    void forEachDistinctValue(const QString &key, Fn fn) const;

    std::weak_ptr<platform::ObjectController> m_controller;
    std::shared_ptr<VQDetailSelection> m_selection;
    // The selected objects in order with their classes (the controller keeps them alive while
    // selected), and as a set made when a change first needs it.
    struct Selected {
        const platform::Object *object;
        const platform::ClassDescriptor *cls;
    };
    std::vector<Selected> m_ordered;
    QSet<const platform::Object *> m_selected;
    bool m_selectedSetMade = false;
    QSet<const platform::ClassDescriptor *> m_classes;
    bool m_allItems = false;
    // While a selection change is announced: the plain keys read so far, with their values.
    // Outside an announcement every read is fresh (values may change unannounced).
    bool m_announcingSelection = false;
    mutable QHash<QString, platform::Value> m_read;
    platform::Observation m_selectionObservation;
    std::vector<platform::Observation> m_classListeners;
};
