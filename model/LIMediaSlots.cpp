#include "model/LIMediaSlots.h"

#include <new>
#include <utility>

using platform::Value;

// Constant-initialised, so reading an unset slot costs no guard.
constinit const Value LIMediaSlots::s_nil{};

void LIMediaSlots::set(unsigned slot, Value value)
{
    Q_ASSERT(slot <= 0xff);
    if (m_block) {
        uint8_t *ids = m_block->ids();
        Value *values = m_block->values();
        for (unsigned i = 0; i < m_block->count; ++i) {
            if (ids[i] != slot)
                continue;
            if (!value.isNil()) {
                values[i] = std::move(value);
                return;
            }
            // The last entry takes the place of the removed one; the order means nothing.
            const unsigned last = m_block->count - 1u;
            if (i != last) {
                values[i] = std::move(values[last]);
                ids[i] = ids[last];
            }
            values[last].~Value();
            --m_block->count;
            if (m_block->count == 0)
                clear();
            return;
        }
    }
    if (value.isNil())
        return;
    if (!m_block || m_block->count == m_block->capacity)
        grow();
    const unsigned i = m_block->count;
    new (m_block->values() + i) Value(std::move(value));
    m_block->ids()[i] = uint8_t(slot);
    ++m_block->count;
}

void LIMediaSlots::grow()
{
    // Most items hold one or two of these: start exact, then double.
    const unsigned old = m_block ? m_block->capacity : 0;
    const unsigned capacity = old < 2 ? old + 1 : old * 2;
    auto *block = static_cast<Block *>(::operator new(Block::bytesFor(capacity)));
    block->count = 0;
    block->capacity = uint16_t(capacity);
    if (m_block) {
        Value *from = m_block->values();
        for (unsigned i = 0; i < m_block->count; ++i) {
            new (block->values() + i) Value(std::move(from[i]));
            block->ids()[i] = m_block->ids()[i];
            from[i].~Value();
        }
        block->count = m_block->count;
        ::operator delete(m_block);
    }
    m_block = block;
}

void LIMediaSlots::clear()
{
    if (!m_block)
        return;
    Block *block = std::exchange(m_block, nullptr);
    Value *values = block->values();
    for (unsigned i = 0; i < block->count; ++i)
        values[i].~Value();
    ::operator delete(block);
}
