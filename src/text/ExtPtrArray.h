// A growable array of object pointers. Destroying the array frees only the slot array;
// an owner that wants the objects gone calls removeAllObjects first.
#pragma once

#include <cstdint>

#include "text/QuidlexObject.h"

namespace quidlex {

class ExtPtrArray {
public:
    ExtPtrArray() = default;
    virtual ~ExtPtrArray();

    ExtPtrArray(const ExtPtrArray&) = delete;
    ExtPtrArray& operator=(const ExtPtrArray&) = delete;

    // A new empty array on the heap, or null when memory runs out.
    static ExtPtrArray* createNew();

    // Adds at the end; false when memory runs out (then nothing changed).
    bool appendObject(QuidlexObject* object);
    int32_t getSize() const { return m_count; }
    int32_t getCapacity() const { return m_capacity; }
    // The pointer, or null for an index outside 0 .. count-1.
    QuidlexObject* elementAt(int32_t index) const;
    QuidlexObject* lastElement() const;
    // Takes the pointer out and moves the later ones down; null for a bad index.
    QuidlexObject* removeAt(int32_t index);
    QuidlexObject* popLast();
    // Destroys every non-null object, clears the slots, count 0.
    void removeAllObjects();
    // Count 0; the objects are not touched.
    void removeAllWithoutDeleting();

private:
    int32_t m_growBy = 5;
    int32_t m_capacity = 0;
    int32_t m_count = 0;
    QuidlexObject** m_slots = nullptr;
};

}  // namespace quidlex
