/*
 * Checks the vectors that index from a chosen base, own their pointers or keep their elements
 * sorted, and a holder that owns one cloned object. Ownership is measured by counting live test
 * objects: constructors add, destructors subtract, and the fixture expects zero once a test's
 * locals are gone. A settable poison value makes one clone fail on demand, which shows what a
 * container still owns when a copy breaks off halfway. Since the counters are static, they are
 * reset before each test.
 */
#include "foundation/QmContainers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/QmException.h"
#include "foundation/QmString.h"
#include "support/QmCaught.h"

namespace {

// Counts live objects; Clone fails when the value is the poison value.
struct Item {
    // Shared by all items, so a count above the expected one means a leak and a lower one a
    // surplus delete.
    static int live;
    // The tests never give an item the value -1, so that setting turns the failure off.
    static int poison;
    int value;
    explicit Item(int v) : value(v) { ++live; }
    Item(const Item& other) : value(other.value) { ++live; }
    virtual ~Item() { --live; }
    virtual Item* Clone() const
    {
        // Fails before the new object is made, so a refused clone does not disturb the live count.
        if (value == poison)
            GenerateException("cannot clone %d", "Item", value);
        return new Item(*this);
    }
    // The sorted vector of item pointers orders and matches by these two operators, hence by value
    // and not by address.
    bool operator<(const Item& other) const { return value < other.value; }
    bool operator==(const Item& other) const { return value == other.value; }
};
int Item::live = 0;
int Item::poison = -1;

// An element without Clone is duplicated by its copy constructor.
struct Plain {
    static int live;
    int value;
    explicit Plain(int v) : value(v) { ++live; }
    Plain(const Plain& other) : value(other.value) { ++live; }
    ~Plain() { --live; }
};
int Plain::live = 0;

// Tests at compile time whether assign with a count and a null pointer is accepted, so a withheld
// member can be checked without breaking the build.
template <class V>
concept CanAssign = requires(V v)
{
    v.assign(std::size_t{1}, nullptr);
};

class Containers : public ::testing::Test {
protected:
    void SetUp() override
    {
        Item::live = 0;
        Item::poison = -1;
        Plain::live = 0;
    }
    // Runs after the test body has returned, when its local containers have already destroyed what
    // they own.
    void TearDown() override
    {
        EXPECT_EQ(Item::live, 0);
        EXPECT_EQ(Plain::live, 0);
    }
};

}  // namespace

TEST_F(Containers, VectorIndexesFromItsBaseIndex)
{
    QmVector<QmLong> empty;
    // The upper bound in the message is base + size - 1, which gives -1 for an empty vector with
    // base 0.
    EXPECT_EQ(MessageOf([&] { empty[0]; }), "Index 0 out of range; array is from 0 to -1");

    QmVector<QmLong> v{10, 20, 30};
    v.SetBaseIndex(1);
    EXPECT_EQ(v[1], 10);
    EXPECT_EQ(v[3], 30);
    v[2] = 21;
    EXPECT_EQ(v.at(1), 21);  // standard operations stay 0-based
    EXPECT_EQ(MessageOf([&] { v[0]; }), "Index 0 out of range; array is from 1 to 3");
    EXPECT_EQ(MessageOf([&] { v[4]; }), "Index 4 out of range; array is from 1 to 3");
    // Written as a subtraction because 2147483648 does not fit in an int literal. Taking the base
    // 1 away from this index would leave the 32-bit range, yet it must still be reported as out of
    // range.
    EXPECT_EQ(MessageOf([&] { v[-2147483647 - 1]; }),
              "Index -2147483648 out of range; array is from 1 to 3");

    QmVector<QmLong> copy(v);
    EXPECT_EQ(copy.GetBaseIndex(), 1);
    QmVector<QmLong> assigned;
    assigned = v;
    EXPECT_EQ(assigned.GetBaseIndex(), 1);
    EXPECT_EQ(assigned[3], 30);

    try {
        v[9];
    } catch (QmException& e) {
        EXPECT_STREQ(e.GetSourceClass(), "QmVector");
        EXPECT_EQ(e.GetAlarmLevel(), 0);
    }
}

TEST_F(Containers, PointerVectorDeletesWhatItDrops)
{
    QmPointerVector<Item> v;
    // Gives 0, 1, null, 3, 4, 5: six elements but five live objects.
    for (int i = 0; i < 6; ++i)
        v.push_back(i == 2 ? nullptr : new Item(i));
    EXPECT_EQ(Item::live, 5);

    v.erase(v.begin() + 1, v.begin() + 3);  // one object and the null pointer
    EXPECT_EQ(Item::live, 4);
    v.erase(v.begin());
    EXPECT_EQ(Item::live, 3);
    v.pop_back();
    EXPECT_EQ(Item::live, 2);
    // Growing adds null pointers, not objects. Shrinking to one afterwards deletes the item 4 and
    // drops two nulls.
    v.resize(4);
    EXPECT_EQ(v.size(), 4u);
    EXPECT_EQ(v.back(), nullptr);
    v.resize(1);
    EXPECT_EQ(Item::live, 1);
    v.clear();
    EXPECT_EQ(Item::live, 0);

    // assign would drop the elements without deleting them, so it is not offered.
    static_assert(!CanAssign<QmPointerVector<Item>>);
    static_assert(CanAssign<QmVector<Item*>>);

    {
        QmPointerVector<Item> scoped;
        scoped.push_back(new Item(1));
        scoped.push_back(nullptr);
    }
    EXPECT_EQ(Item::live, 0);
}

TEST_F(Containers, PointerVectorCopiesAreIndependent)
{
    QmPointerVector<Item> source;
    source.push_back(new Item(1));
    source.push_back(nullptr);
    source.push_back(new Item(3));
    source.SetBaseIndex(5);
    {
        QmPointerVector<Item> copy(source);
        EXPECT_EQ(copy.GetBaseIndex(), 5);
        ASSERT_EQ(copy.size(), 3u);
        EXPECT_NE(copy.front(), source.front());
        EXPECT_EQ(copy.front()->value, 1);
        // With base 5 the three elements have indexes 5 to 7, so 6 is the null in the middle,
        // which is copied as null.
        EXPECT_EQ(copy[6], nullptr);
        EXPECT_EQ(Item::live, 4);
    }
    EXPECT_EQ(Item::live, 2);
    EXPECT_EQ(source.back()->value, 3);

    QmPointerVector<Item> assigned;
    assigned.push_back(new Item(9));
    // Deletes the item 9 held before and clones two, so the live count is 2 in the source plus 2
    // here.
    assigned = source;
    EXPECT_EQ(Item::live, 4);
    EXPECT_EQ(assigned.back()->value, 3);
    assigned = assigned;
    EXPECT_EQ(Item::live, 4);
    // The vector grows while it is also the source, so just the original three elements may be
    // duplicated: size 6, with two new objects and one new null.
    assigned.Copy(assigned);  // appends duplicates of its own elements
    EXPECT_EQ(assigned.size(), 6u);
    EXPECT_EQ(Item::live, 6);

    QmPointerVector<Plain> plain;
    plain.push_back(new Plain(7));
    QmPointerVector<Plain> plainCopy(plain);
    EXPECT_NE(plainCopy.front(), plain.front());
    EXPECT_EQ(plainCopy.front()->value, 7);

    QmPointerVector<QmString> strings;
    strings.push_back(new QmString("a"));
    QmPointerVector<QmString> stringCopy(strings);
    EXPECT_EQ(*stringCopy.front(), "a");
}

TEST_F(Containers, FailedDuplicationLeavesNoSharedElement)
{
    QmPointerVector<Item> source;
    for (int i = 0; i < 4; ++i)
        source.push_back(new Item(i));
    // Set only after the source is filled. Items 0 and 1 can then be cloned, and the third clone
    // fails.
    Item::poison = 2;

    try {
        QmPointerVector<Item> copy(source);
        FAIL();
    } catch (QmException& e) {
        EXPECT_STREQ(e.GetErrorMessage(), "cannot clone 2");
        EXPECT_STREQ(e.GetCallpath(), "InplaceCopy() of QmPointerVector");
    }
    // The two clones made before the failure are gone again, leaving the four items of the source.
    EXPECT_EQ(Item::live, 4);

    QmPointerVector<Item> target;
    try {
        target.Copy(source);
        FAIL();
    } catch (QmException& e) {
        EXPECT_STREQ(e.GetCallpath(), "Copy() of QmPointerVector");
    }
    EXPECT_EQ(target.size(), 2u);  // the duplicates made before the failure are its own
    target.clear();

    // InplaceCopy on its own: the pointers it could not replace are nulled, never left shared.
    QmPointerVector<Item> shared;
    // The base class push_back stores the source's own pointers without cloning, so both vectors
    // refer to the same four items until the in-place copy separates them.
    for (Item* p : static_cast<QmVector<Item*>&>(source))
        shared.QmVector<Item*>::push_back(p);
    EXPECT_THROW(shared.InplaceCopy(), QmException);
    EXPECT_NE(shared[0], source[0]);
    EXPECT_EQ(shared[2], nullptr);
    EXPECT_EQ(shared[3], nullptr);
    // Deletes the two clones. Had entries 2 and 3 kept their old pointers, the source's items
    // would be deleted here and once more by the source.
    shared.clear();
    EXPECT_EQ(Item::live, 4);
}

TEST_F(Containers, SortedVectorSearchesAndInsertsAtTheLowerBound)
{
    QmSortedVector<Item*, QmPointerVector<Item>> v;
    // The vector takes ownership of each inserted item and ends as 1, 3, 3, 5, 9.
    for (int value : {5, 1, 3, 3, 9})
        v.InsertElement(new Item(value));
    ASSERT_EQ(v.size(), 5u);
    for (std::size_t i = 1; i < v.size(); ++i)
        EXPECT_LE(v.at(i - 1)->value, v.at(i)->value);

    Item three(3);
    Item* again = new Item(3);
    // The return value is the insertion position. The contents are now 1, 3, 3, 3, 5, 9, which the
    // table below relies on: for 3 the lower bound is 1 and the upper bound 4.
    EXPECT_EQ(v.InsertElement(again), 1);
    EXPECT_EQ(v.at(1), again);  // before the equal ones

    struct Case {
        int value;
        QmLong position;
        bool equal;
        QmLong upper;
    };
    const Case cases[] = {
        {0, 0, false, 0}, {1, 0, true, 1}, {3, 1, true, 4}, {4, 4, false, 4}, {10, 6, false, 6}};
    for (const Case& c : cases) {
        Item sought(c.value);
        // Starts as the opposite of the expected answer, so the search has to set it in both
        // directions.
        bool equal = !c.equal;
        EXPECT_EQ(v.FindPosition(&sought, equal), c.position) << c.value;
        EXPECT_EQ(equal, c.equal) << c.value;
        EXPECT_EQ(v.LowerBound(&sought), c.position);
        EXPECT_EQ(v.UpperBound(&sought), c.upper);
    }

    // Found positions include the base: offset 1 becomes 11 and can be used directly as an index.
    v.SetBaseIndex(10);
    bool equal = false;
    EXPECT_EQ(v.FindPosition(&three, equal), 11);
    EXPECT_EQ(v[11], again);

    EXPECT_EQ(MessageOf([&] { v.FindPosition(nullptr, equal); }),
              "Null pointer passed to FindPosition");
    EXPECT_EQ(MessageOf([&] { v.InsertElement(nullptr); }), "Null pointer passed to InsertElement");
}

namespace {
struct Named {
    std::string name;
    // The ordering predicate takes a pointer and the equality one a reference, so the adaptor is
    // tried with both forms of member function.
    bool NameLess(const Named* other) const { return name < other->name; }
    bool NameEqual(const Named& other) const { return name == other.name; }
};
}  // namespace

TEST_F(Containers, SortedVectorsOfValuesAndByMemberPredicates)
{
    QmSortedVector<int> values;
    for (int value : {4, 2, 8})
        values.InsertElement(value);
    EXPECT_EQ(values.at(0), 2);
    EXPECT_EQ(values.at(2), 8);
    // The sought value is passed by address even when the vector stores plain values.
    int sought = 8;
    bool equal = false;
    EXPECT_EQ(values.FindPosition(&sought, equal), 2);
    EXPECT_TRUE(equal);

    Named b{"b"}, a{"a"}, c{"c"};
    // The underlying vector does not own its pointers, so it may hold addresses of locals.
    QmSortedVector<Named*, QmVector<Named*>, QmPredicateMbrPtr<Named, &Named::NameLess>,
                   QmPredicateMbrPtr<Named, &Named::NameEqual>>
        byName;
    byName.InsertElement(&b);
    byName.InsertElement(&c);
    byName.InsertElement(&a);
    EXPECT_EQ(byName.at(0), &a);
    EXPECT_EQ(byName.at(2), &c);
    Named probe{"c"};
    EXPECT_EQ(byName.FindPosition(&probe, equal), 2);
    EXPECT_TRUE(equal);
}

namespace {
struct Shape {
    virtual ~Shape() = default;
    virtual Shape* Clone() const { return new Shape(*this); }
    int sides = 0;
};
const Shape* TheDefaultShape()
{
    // The lambda sets the sides before the object becomes const. Being static, it has one address,
    // which the test compares with the holder's object.
    static const Shape shape = [] {
        Shape s;
        s.sides = 4;
        return s;
    }();
    return &shape;
}
}  // namespace

// A specialization has to be declared before the first use that would instantiate the general
// template. Without one, as for Item, a default holder is empty.
template <>
struct QmPolymorphPrototype<Shape> {
    static const Shape* Get() { return TheDefaultShape(); }
};

TEST_F(Containers, DefaultPolymorphHoldsACloneOfItsKindsPrototype)
{
    QmPolymorph<Shape> shape;
    ASSERT_NE(shape.Get(), nullptr);
    EXPECT_NE(shape.Get(), TheDefaultShape());
    EXPECT_EQ(shape.Get()->sides, 4);
    EXPECT_EQ(QmPolymorph<Item>().Get(), nullptr);
}

TEST_F(Containers, PolymorphClonesAndSurvivesSelfAssignmentAndFailedClones)
{
    {
        // The holder clones its argument and the temporary dies at the end of the statement, so
        // one object remains.
        QmPolymorph<Item> holder(Item(1));
        EXPECT_EQ(Item::live, 1);
        QmPolymorph<Item> copy(holder);
        EXPECT_NE(copy.Get(), holder.Get());
        EXPECT_EQ(copy.Get()->value, 1);

        Item* held = holder.Get();
        holder = holder;
        EXPECT_EQ(holder.Get(), held);
        EXPECT_EQ(holder.Get()->value, 1);

        QmPolymorph<Item> poisoned(Item(2));
        // Set after the holder is built, because building it clones the item too.
        Item::poison = 2;
        EXPECT_THROW(holder = poisoned, QmException);
        // The new clone has to succeed before the old object is given up, so a failed assignment
        // changes nothing.
        EXPECT_EQ(holder.Get(), held);  // still holds its own object
        EXPECT_EQ(holder.Get()->value, 1);
        Item::poison = -1;
        holder = poisoned;
        EXPECT_EQ(holder.Get()->value, 2);

        QmPolymorph<Item> empty;
        QmPolymorph<Item> emptyCopy(empty);
        EXPECT_EQ(emptyCopy.Get(), nullptr);
        // Assigning an empty holder deletes the object held and leaves null.
        copy = empty;
        EXPECT_EQ(copy.Get(), nullptr);
    }
    EXPECT_EQ(Item::live, 0);
}
