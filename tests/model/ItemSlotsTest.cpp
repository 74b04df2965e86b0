#include "ItemFakes.h"

#include "model/LIMediaSlots.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using platform::Value;

// Random sets, overwrites and removals against a plain map: growth, removal from the middle
// and the end, and emptying the block all keep every other slot's value.
TEST(ItemSlots, AgreeWithAMapThroughRandomEdits)
{
    std::mt19937 rng(11);
    LIMediaSlots store;
    std::map<unsigned, QString> model;
    for (int step = 0; step < 4000; ++step) {
        const unsigned slot = rng() % 40;
        const unsigned what = rng() % 4;
        if (what == 0) {
            store.set(slot, Value());
            model.erase(slot);
        } else if (what == 1 && step % 500 > 250) {
            // A run of removals empties the block now and then.
            for (auto it = model.begin(); it != model.end();)
                if (rng() % 2) {
                    store.setString(it->first, QString());
                    it = model.erase(it);
                } else {
                    ++it;
                }
        } else {
            const QString text = what == 2 ? QString("") : QString::number(step);
            store.setString(slot, text);
            model[slot] = text;
        }
        ASSERT_EQ(store.count(), model.size()) << "step " << step;
        for (unsigned s = 0; s < 40; ++s) {
            const auto it = model.find(s);
            const Value &v = store.value(s);
            if (it == model.end()) {
                ASSERT_TRUE(v.isNil()) << "step " << step << " slot " << s;
            } else {
                ASSERT_TRUE(v.isString()) << "step " << step << " slot " << s;
                ASSERT_EQ(v.string(), it->second) << "step " << step << " slot " << s;
            }
        }
    }
}

TEST(ItemSlots, AnEmptyStringIsKeptAndANullOneRemoves)
{
    LIMediaSlots store;
    store.setString(3, QString(""));
    EXPECT_EQ(store.count(), 1u);
    EXPECT_TRUE(store.value(3).isString());
    EXPECT_FALSE(store.string(3).isNull());
    store.setString(3, QString());
    EXPECT_EQ(store.count(), 0u);
    EXPECT_TRUE(store.string(3).isNull());
}

// Every stored field of every kind, members and store alike, holds its own value beside all the
// others on one item, and the field comparison tells exactly the changed key apart.
TEST_F(ItemTest, EveryFieldOfEveryKindKeepsItsOwnValue)
{
    const std::vector<std::function<std::shared_ptr<LIMedia>()>> makers = {
        [&] { return make<LIMedia>(); }, [&] { return make<LIBook>(); },      [&] { return make<LIMovie>(); },
        [&] { return make<LIMusic>(); }, [&] { return make<LIVideoGame>(); }, [&] { return make<LIUnknownMedia>(); }};
    for (const auto &maker : makers) {
        auto item = maker();
        auto other = maker();
        const auto &entries = item->classObject().table().entries;
        SCOPED_TRACE(item->className().toStdString());
        std::vector<const platform::KeyEntry *> fields;
        for (const platform::KeyEntry &e : entries)
            if (e.fieldGet && e.fieldSet)
                fields.push_back(&e);
        ASSERT_GT(fields.size(), 40u);

        auto expectHolds = [&](const platform::KeyEntry &e, size_t i) {
            const Value v = e.fieldGet(*item);
            if (v.type() == Value::Type::Bool)
                EXPECT_TRUE(v.toBool()) << e.key.toStdString();
            else
                EXPECT_EQ(v.toDouble(), double(i + 2)) << e.key.toStdString() << " " << v.description().toStdString();
        };
        for (size_t i = 0; i < fields.size(); ++i)
            fields[i]->fieldSet(*item, Value(QString::number(i + 2)));
        for (size_t i = 0; i < fields.size(); ++i)
            expectHolds(*fields[i], i);

        // Clearing every other field leaves the rest as they were.
        for (size_t i = 0; i < fields.size(); i += 2)
            fields[i]->fieldSet(*item, Value());
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i % 2)
                expectHolds(*fields[i], i);
            else
                EXPECT_FALSE(fields[i]->fieldGet(*item).toBool()) << fields[i]->key.toStdString();
        }

        // Of two fresh items, a text or value field set on one differs from the same field unset
        // on the other (an empty text too), and no other field does.
        auto fresh = maker();
        for (const platform::KeyEntry *e : fields) {
            if (!e->fieldEquals || e->scalarField || !e->fieldGet(*fresh).isNil())
                continue;
            for (const Value &v : {Value(QString("")), Value(QString("x"))}) {
                e->fieldSet(*other, v);
                EXPECT_FALSE(e->fieldEquals(*fresh, *other)) << e->key.toStdString();
                for (const platform::KeyEntry *k : fields)
                    if (k != e && k->fieldEquals && !k->scalarField)
                        EXPECT_TRUE(k->fieldEquals(*fresh, *other))
                            << e->key.toStdString() << " " << k->key.toStdString();
            }
            e->fieldSet(*other, Value());
            EXPECT_TRUE(e->fieldEquals(*fresh, *other)) << e->key.toStdString();
        }
    }
}
