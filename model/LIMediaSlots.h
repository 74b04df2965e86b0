#pragma once

// The values of an item's rarely set attributes, each under a small slot number. A library holds
// tens of thousands of items and most of them set only a few of these, so they share one block,
// made when the first of them is set, instead of a member each that every item carries.

#include "platform/foundation/Value.h"

#include <cstdint>

class LIMediaSlots {
public:
    LIMediaSlots() = default;
    ~LIMediaSlots() { clear(); }
    LIMediaSlots(const LIMediaSlots &) = delete;
    LIMediaSlots &operator=(const LIMediaSlots &) = delete;

    // The value under slot, else nullptr. The pointer stays valid until the next set.
    const platform::Value *find(unsigned slot) const
    {
        if (m_block) {
            const uint8_t *ids = m_block->ids();
            for (unsigned i = 0; i < m_block->count; ++i)
                if (ids[i] == slot)
                    return m_block->values() + i;
        }
        return nullptr;
    }
    // The value under slot, else nil. The reference stays valid until the next set.
    const platform::Value &value(unsigned slot) const
    {
        const platform::Value *v = find(slot);
        return v ? *v : s_nil;
    }
    // The string under slot, else a null string.
    QString string(unsigned slot) const { return value(slot).string(); }
    // Stores value under slot; nil removes the slot.
    void set(unsigned slot, platform::Value value);
    // A null string removes the slot (it reads as nil).
    void setString(unsigned slot, const QString &s) { set(slot, s.isNull() ? platform::Value() : platform::Value(s)); }
    unsigned count() const { return m_block ? m_block->count : 0; }
    void clear();

private:
    // The header, then capacity values, then capacity slot numbers.
    struct alignas(alignof(platform::Value)) Block {
        uint16_t count;
        uint16_t capacity;
        platform::Value *values() { return reinterpret_cast<platform::Value *>(this + 1); }
        const platform::Value *values() const { return reinterpret_cast<const platform::Value *>(this + 1); }
        uint8_t *ids() { return reinterpret_cast<uint8_t *>(values() + capacity); }
        const uint8_t *ids() const { return reinterpret_cast<const uint8_t *>(values() + capacity); }
        static std::size_t bytesFor(unsigned capacity)
        {
            return sizeof(Block) + capacity * (sizeof(platform::Value) + 1);
        }
    };
    static_assert(sizeof(Block) % alignof(platform::Value) == 0);

    static const platform::Value s_nil;
    void grow();

    Block *m_block = nullptr;
};
