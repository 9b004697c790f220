/*
 * Keeps object pointers in one zeroed heap block whose first m_count slots are in use. The block
 * is made by the first append, replaced by a larger one when full and freed by the destructor.
 * Single removals hand the pointer back undeleted, while removeAllObjects deletes the objects, so
 * the way a caller empties the array decides who owns them.
 */
#include "text/ExtPtrArray.h"

#include <cstring>
#include <new>

#include "text/Alloc.h"

namespace quidlex {

namespace {
constexpr int32_t kMaxGrowth = 100000;

// A zeroed slot array of n pointers, or null when memory runs out or the size passes 4 GiB.
QuidlexObject** allocSlots(int64_t n) {
    uint64_t bytes = static_cast<uint64_t>(n) * sizeof(QuidlexObject*);
    if (n <= 0 || bytes > UINT32_MAX) return nullptr;
    uint8_t* block = allocBytes(static_cast<uint32_t>(bytes));
    if (block == nullptr) return nullptr;
    std::memset(block, 0, bytes);
    return reinterpret_cast<QuidlexObject**>(block);
}
}  // namespace

ExtPtrArray::~ExtPtrArray() { freeBytes(m_slots); }

ExtPtrArray* ExtPtrArray::createNew() { return new (std::nothrow) ExtPtrArray(); }

bool ExtPtrArray::appendObject(QuidlexObject* object) {
    if (m_slots == nullptr) {
        QuidlexObject** slots = allocSlots(5);
        if (slots == nullptr) return false;
        m_slots = slots;
        m_capacity = 5;
    }
    if (m_count + 1 > m_capacity) {
        int64_t newCapacity = static_cast<int64_t>(m_capacity) + m_growBy;
        // Guarantees room for the new element whatever the growth step is.
        if (newCapacity < static_cast<int64_t>(m_count) + 1) newCapacity = m_count + 1;
        if (newCapacity > INT32_MAX) return false;
        QuidlexObject** slots = allocSlots(newCapacity);
        // The old block is still in place here, so a failed allocation leaves the array as it was.
        if (slots == nullptr) return false;
        std::memcpy(slots, m_slots, static_cast<size_t>(m_count) * sizeof(QuidlexObject*));
        freeBytes(m_slots);
        m_slots = slots;
        m_capacity = static_cast<int32_t>(newCapacity);
        // The step follows the capacity, so the block doubles (5, 10, 20, 40 slots) until the step
        // reaches 100000 and stays there. This keeps repeated appends cheap without huge jumps in
        // large arrays.
        if (m_growBy < kMaxGrowth) m_growBy = m_capacity < kMaxGrowth ? m_capacity : kMaxGrowth;
    }
    m_slots[m_count++] = object;
    return true;
}

QuidlexObject* ExtPtrArray::elementAt(int32_t index) const {
    if (index < 0 || index >= m_count) return nullptr;
    return m_slots[index];
}

QuidlexObject* ExtPtrArray::lastElement() const {
    return m_count == 0 ? nullptr : m_slots[m_count - 1];
}

QuidlexObject* ExtPtrArray::removeAt(int32_t index) {
    if (index < 0 || index >= m_count) return nullptr;
    QuidlexObject* object = m_slots[index];
    std::memmove(m_slots + index, m_slots + index + 1,
                 static_cast<size_t>(m_count - index - 1) * sizeof(QuidlexObject*));
    // The move leaves a second copy of the last pointer behind, which is cleared here.
    m_slots[--m_count] = nullptr;
    return object;
}

QuidlexObject* ExtPtrArray::popLast() { return m_count == 0 ? nullptr : removeAt(m_count - 1); }

void ExtPtrArray::removeAllObjects() {
    for (int32_t i = 0; i < m_count; ++i) {
        delete m_slots[i];
        m_slots[i] = nullptr;
    }
    m_count = 0;
}

void ExtPtrArray::removeAllWithoutDeleting() {
    if (m_count != 0) std::memset(m_slots, 0, static_cast<size_t>(m_count) * sizeof(QuidlexObject*));
    m_count = 0;
}

}  // namespace quidlex
