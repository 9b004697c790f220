/*
 * Exercises ExtPtrArray, a growable array of object pointers: how its capacity steps up, that
 * removals keep the order, which calls destroy the elements, and what a refused allocation leaves
 * behind. Elements are either lent by the test, from the stack or a unique_ptr, or handed over
 * with new. Lent ones have to leave the array without being deleted, so those tests empty it with
 * popLast or removeAllWithoutDeleting.
 */
#include "text/ExtPtrArray.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "text/Alloc.h"

namespace quidlex {
namespace {

// Shared by the whole process and raised by every Counted that dies, in whichever test, so a test
// that reads it has to zero it first.
int g_destroyed = 0;

class Counted : public QuidlexObject {
public:
    explicit Counted(int id) : m_id(id) {}
    ~Counted() override { ++g_destroyed; }
    int m_id;
};

// For slots known to hold a Counted: elementAt gives nullptr outside the range, and the result is
// dereferenced unchecked.
int idAt(const ExtPtrArray& a, int32_t i) { return static_cast<Counted*>(a.elementAt(i))->m_id; }

TEST(ExtPtrArrayTest, CapacityGrowsByDoublingUpToAStepOf100000) {
    struct Step {
        int32_t count;
        int32_t capacity;
    };
    // 5, 10, 20, 40, ... 81920, 163840; from there the step stays 100000.
    const Step steps[] = {{1, 5},         {5, 5},          {6, 10},         {11, 20},
                          {21, 40},       {41, 80},        {81921, 163840}, {163841, 263840},
                          {263841, 363840}};
    ExtPtrArray a;
    EXPECT_EQ(a.getCapacity(), 0);
    int32_t count = 0;
    // The count carries over from row to row, so the rows must ascend; going from 6 to 11 appends
    // five more.
    for (const Step& s : steps) {
        while (count < s.count) {
            ASSERT_TRUE(a.appendObject(nullptr));
            ++count;
        }
        EXPECT_EQ(a.getSize(), s.count);
        EXPECT_EQ(a.getCapacity(), s.capacity) << s.count;
    }
    a.removeAllWithoutDeleting();
}

TEST(ExtPtrArrayTest, RemovalKeepsOrder) {
    std::vector<std::unique_ptr<Counted>> owned;
    ExtPtrArray a;
    for (int i = 0; i < 3; ++i) {
        owned.push_back(std::make_unique<Counted>(i));
        ASSERT_TRUE(a.appendObject(owned.back().get()));
    }
    EXPECT_EQ(a.elementAt(-1), nullptr);
    EXPECT_EQ(a.elementAt(3), nullptr);
    EXPECT_EQ(a.removeAt(3), nullptr);
    EXPECT_EQ(a.removeAt(0), owned[0].get());
    ASSERT_EQ(a.getSize(), 2);
    EXPECT_EQ(idAt(a, 0), 1);
    EXPECT_EQ(idAt(a, 1), 2);
    EXPECT_EQ(a.lastElement(), owned[2].get());
    EXPECT_EQ(a.popLast(), owned[2].get());
    EXPECT_EQ(a.popLast(), owned[1].get());
    EXPECT_EQ(a.popLast(), nullptr);
    EXPECT_EQ(a.lastElement(), nullptr);
    EXPECT_EQ(a.getSize(), 0);
}

TEST(ExtPtrArrayTest, RemoveAllObjectsDestroysThemAndWithoutDeletingLeavesThem) {
    g_destroyed = 0;
    ExtPtrArray* a = ExtPtrArray::createNew();
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->appendObject(new Counted(1)));
    ASSERT_TRUE(a->appendObject(nullptr));
    ASSERT_TRUE(a->appendObject(new Counted(2)));
    a->removeAllObjects();
    // Two, not three: the null slot is skipped.
    EXPECT_EQ(g_destroyed, 2);
    EXPECT_EQ(a->getSize(), 0);

    Counted kept(3);
    ASSERT_TRUE(a->appendObject(&kept));
    a->removeAllWithoutDeleting();
    EXPECT_EQ(a->getSize(), 0);
    EXPECT_EQ(a->elementAt(0), nullptr);
    delete a;  // frees the slots only
    EXPECT_EQ(g_destroyed, 2);
}

TEST(ExtPtrArrayTest, FailedGrowthLeavesTheArrayUnchanged) {
    ExtPtrArray a;
    setAllocFailHook([](uint32_t) { return true; });
    EXPECT_FALSE(a.appendObject(nullptr));
    setAllocFailHook(nullptr);
    EXPECT_EQ(a.getSize(), 0);
    EXPECT_EQ(a.getCapacity(), 0);

    Counted objects[6] = {Counted(0), Counted(1), Counted(2), Counted(3), Counted(4), Counted(5)};
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(a.appendObject(&objects[i]));
    setAllocFailHook([](uint32_t) { return true; });
    // Five elements fill the first block of 5, so the sixth append has to grow, which the hook
    // refuses.
    EXPECT_FALSE(a.appendObject(&objects[5]));
    setAllocFailHook(nullptr);
    EXPECT_EQ(a.getSize(), 5);
    EXPECT_EQ(a.getCapacity(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(idAt(a, i), i);
    ASSERT_TRUE(a.appendObject(&objects[5]));  // the step was not used up by the failure
    EXPECT_EQ(a.getCapacity(), 10);
    a.removeAllWithoutDeleting();
}

}  // namespace
}  // namespace quidlex
