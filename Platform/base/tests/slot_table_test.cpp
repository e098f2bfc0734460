// The one handle table: values name live entries only, a freed slot's old values never match
// again, slots whose generations run out retire, tag bits and bits beyond a layout are refused.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "base/slot_table.h"

namespace {

using platform::HandleLayout;
using platform::SlotArray;

// Slot + 1 in bits 2-3, generation 1-3 in bits 4-5: small enough to reach every limit.
using TinyLayout = HandleLayout<2, 2, 4, 3>;
using Tiny = SlotArray<std::string, 3, TinyLayout>;

TEST(SlotArray, ValuesNameLiveEntriesOnly)
{
    Tiny table;
    const uintptr_t a = table.Insert("a");
    const uintptr_t b = table.Insert("b");
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, a);
    EXPECT_EQ(*table.Find(a), "a");
    EXPECT_EQ(*table.Find(b), "b");

    ASSERT_EQ(table.Remove(a), "a");
    EXPECT_EQ(table.Find(a), nullptr) << "a removed value";
    EXPECT_FALSE(table.Remove(a)) << "a second removal";
    for (uintptr_t madeUp : {uintptr_t {0}, b | 1, b | (uintptr_t {1} << 6), ~uintptr_t {0}})
        EXPECT_EQ(table.Find(madeUp), nullptr) << std::hex << madeUp;
}

TEST(SlotArray, AFreedSlotNeverMatchesItsOldValuesAndRetiresAtItsLastGeneration)
{
    Tiny table;
    std::set<uintptr_t> issued;
    // Three entries at a time in three slots; each slot has three generations, so nine values in all.
    for (int round = 0; round < 3; ++round) {
        uintptr_t handles[3];
        for (uintptr_t& handle : handles) {
            handle = table.Insert("x");
            ASSERT_NE(handle, 0u) << "round " << round;
            EXPECT_TRUE(issued.insert(handle).second) << "a value was issued twice";
        }
        EXPECT_EQ(table.Insert("full"), 0u) << "the table holds three entries";
        for (uintptr_t handle : handles)
            ASSERT_TRUE(table.Remove(handle));
    }
    EXPECT_EQ(table.Insert("retired"), 0u) << "every slot has used its last generation";
    for (uintptr_t handle : issued)
        EXPECT_EQ(table.Find(handle), nullptr);
}

TEST(SlotArray, FindIfGivesTheHandleOfTheFirstMatchInSlotOrder)
{
    SlotArray<int, 8> table;
    const uintptr_t one = table.Insert(1);
    const uintptr_t two = table.Insert(2);
    (void)table.Insert(3);
    ASSERT_TRUE(table.Remove(one));

    EXPECT_EQ(table.FindIf([](uintptr_t, int value) { return value >= 2; }), two);
    EXPECT_EQ(table.FindIf([](uintptr_t, int value) { return value == 1; }), 0u);
}

}  // namespace
