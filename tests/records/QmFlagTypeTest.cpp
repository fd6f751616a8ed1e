/*
 * Holds the flag types to their contract: the five built-in types must match a fixed table, a mask
 * must give the right bit position and width, and a registry lookup must find a type by its exact
 * name or not at all. The first and last tests read the shared built-in objects. The last also
 * fills the global registry and empties it again, so it must start and end with none.
 */
#include "records/QmFlagType.h"

#include <gtest/gtest.h>

namespace {

TEST(QmFlagType, TheFiveBuiltInTypes)
{
    struct Row {
        const char* name;
        const char* description;
        QmULong mask;
    };
    const Row rows[QM_BUILT_IN_FLAG_COUNT] = {
        {"Hidden", "Field is invisible", 1},
        {"Required", "Field must have a value", 2},
        {"System", "Field is not used for user data", 4},
        {"ReadOnly", "Field can not be updated", 8},
        {"NonNativeDataSource",
         "Field's data source (e.g. database) storage format differs from its memory-buffer "
         "storage format",
         16},
    };
    for (int i = 0; i < QM_BUILT_IN_FLAG_COUNT; ++i) {
        const QmFlagType& type = theBuiltInFlagType(static_cast<QmBuiltInFlag>(i));
        EXPECT_STREQ(type.GetName().GetCString(), rows[i].name);
        EXPECT_STREQ(type.GetDescription().GetCString(), rows[i].description);
        EXPECT_EQ(type.GetMask(), rows[i].mask);
        EXPECT_EQ(type.GetBitPosition(), i);
        EXPECT_EQ(type.GetNumberOfBits(), 1);
        EXPECT_TRUE(type.GetIsBuiltIn());
    }
}

TEST(QmFlagType, BitPositionAndNumberOfBits)
{
    struct Case {
        QmULong mask;
        QmShort position;
        QmShort bits;
    };
    // The width runs from the lowest set bit to the highest and counts the gaps: 0x28 has bits 3
    // and 5 set, which gives position 3 and width 3. An empty mask gives 0 for both.
    const Case cases[] = {
        {0x30, 4, 2},
        {0, 0, 0},
        {1, 0, 1},
        {3, 0, 2},
        {4, 2, 1},
        {0x28, 3, 3},
        {0x80000000u, 31, 1},
        {0xFFFFFFFFu, 0, 32},
    };
    for (const Case& c : cases) {
        QmFlagType type("User", "a user flag", c.mask, false);
        EXPECT_EQ(type.GetBitPosition(), c.position) << c.mask;
        EXPECT_EQ(type.GetNumberOfBits(), c.bits) << c.mask;
        EXPECT_FALSE(type.GetIsBuiltIn());
    }
    // The bit position is the one last set, whatever the mask is now.
    QmFlagType type("User", "", 0, false);
    type.SetMask(0x70);
    type.SetBitPosition(0x10);
    EXPECT_EQ(type.GetNumberOfBits(), 3);
}

TEST(QmFlagType, RegistryLookupTakesOnlyAnExactName)
{
    ASSERT_EQ(QmFlagType::GetRegistry(), nullptr);
    EXPECT_EQ(QmFlagType::FindInRegistry("Hidden"), nullptr);
    FlagTypeRegistry() = std::make_unique<QmFlagTypeRegistry>();
    for (int i = 0; i < QM_BUILT_IN_FLAG_COUNT; ++i)
        FlagTypeRegistry()->InsertElement(&theBuiltInFlagType(static_cast<QmBuiltInFlag>(i)));
    QmFlagTypeRegistry* registry = QmFlagType::GetRegistry();
    ASSERT_NE(registry, nullptr);

    QmFlagType readonly("Readonly", "", 0, false);
    // Starts as true so that the check below proves that FindPosition wrote false.
    bool equal = true;
    // "Readonly" sorts after "ReadOnly" (o after O) and lands on "Required".
    const QmLong position = registry->FindPosition(&readonly, equal);
    EXPECT_STREQ((*registry)[position]->GetName().GetCString(), "Required");
    EXPECT_FALSE(equal);
    EXPECT_EQ(QmFlagType::FindInRegistry("Readonly"), nullptr);
    EXPECT_EQ(QmFlagType::FindInRegistry("Required"), &theBuiltInFlagType(QM_REQUIRED_FLAG));
    // A prefix of a name must not match, and Zzz sorts after all five names, so there is no
    // element to compare it with.
    EXPECT_EQ(QmFlagType::FindInRegistry("Hidde"), nullptr);
    EXPECT_EQ(QmFlagType::FindInRegistry("Zzz"), nullptr);
    EXPECT_EQ(QmFlagType::FindInRegistry(nullptr), nullptr);
    FlagTypeRegistry().reset();
    EXPECT_EQ(QmFlagType::GetRegistry(), nullptr);
}

}  // namespace
