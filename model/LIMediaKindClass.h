#pragma once

// The class object shared by the item kinds: each kind hands it its own tables.

#include "model/LIMedia.h"

struct LIKindTables {
    QStringList attributeKeys;
    QSet<QString> zeroIsNull;
    QStringList searchKeys;
    QString xmlName;
    QString creatorKey;
};

template <const LIKindTables &(*Tables)()>
class LIKindClass : public LIMediaClass {
public:
    using LIMediaClass::LIMediaClass;
    const QStringList &attributeKeys() const override { return Tables().attributeKeys; }
    const QSet<QString> &attributeKeysWhereZeroIsNull() const override { return Tables().zeroIsNull; }
    const QStringList &fieldsToSearch() const override { return Tables().searchKeys; }
    QString mediaSubclassXMLName() const override { return Tables().xmlName; }
    QString creatorKey() const override { return Tables().creatorKey; }
};

// A kind's tables: the base tables followed by the kind's own keys.
LIKindTables makeKindTables(const QStringList &ownKeys, const QSet<QString> &ownZeroIsNull,
                            const QStringList &ownSearchKeys, const QString &xmlName, const QString &creatorKey);

template <class T>
void applyKindKeyFlags(platform::KeyTable<T> &keys, const LIKindTables &t)
{
    applyKeyFlags(keys, t.attributeKeys, t.zeroIsNull,
                  LIMedia::staticClassObject().attributeKeysWhereEmptyArrayIsNull(), t.searchKeys);
}
