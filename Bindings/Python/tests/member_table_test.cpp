// The members a late-bound client reads from type information, on the atl test server's library:
// a property with both accessors, a method with an argument and a value, and the event interface.
#include <gtest/gtest.h>

#include "atl/ref_ptr.h"
#include "atl_test_server.h"
#include "base/utf.h"
#include "member_table.h"

namespace framelynx::python {
namespace {

using platform::atl::RefPtr;

// Loads the atl test server's type library from its file without registering it and returns the
// description of `iid`, or an empty pointer after recording a failure, so each test asserts on the
// result.
RefPtr<ITypeInfo> Description(const IID& iid)
{
    RefPtr<ITypeLib> library;
    RefPtr<ITypeInfo> info;
    const std::u16string path = platform::Utf8ToUtf16(ATL_TEST_SERVER_TLB);
    EXPECT_EQ(LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.Put()), S_OK);
    if (library) {
        EXPECT_EQ(library->GetTypeInfoOfGuid(iid, info.Put()), S_OK);
    }
    return info;
}

TEST(MemberTable, ReadsPropertiesMethodsAndParameters)
{
    RefPtr<ITypeInfo> info = Description(IID_ICounter);
    ASSERT_TRUE(info);
    const MemberTable table = MemberTable::Read(info.Get());

    // Count is expected to merge its get and put under one DISPID, with no method slot.
    const Member* count = table.Find(1);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->name, u"Count");
    EXPECT_FALSE(count->method);
    ASSERT_TRUE(count->get && count->put);
    EXPECT_TRUE(count->get->returnsValue);
    EXPECT_TRUE(count->get->parameters.empty());
    ASSERT_EQ(count->put->parameters.size(), 1u);
    // The put's single parameter is the new value, carried as VT_I4.
    EXPECT_EQ(count->put->parameters[0].type, VT_I4);

    const Member* add = table.Find(2);
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(add->method);
    EXPECT_TRUE(add->method->returnsValue);  // the [retval] Total, not a parameter
    ASSERT_EQ(add->method->parameters.size(), 1u);
    EXPECT_EQ(add->method->parameters[0].name, u"Amount");
    EXPECT_EQ(add->method->parameters[0].direction, Direction::In);
    // Amount has neither [optional] nor a default, and no position makes it optional, so it must
    // be passed.
    EXPECT_FALSE(add->method->parameters[0].optional);

    const Member* notify = table.Find(3);
    ASSERT_NE(notify, nullptr);
    ASSERT_TRUE(notify->method);
    EXPECT_FALSE(notify->method->returnsValue);
    ASSERT_EQ(notify->method->parameters.size(), 1u);
    EXPECT_EQ(notify->method->parameters[0].type, VT_BSTR);
    // Its single In parameter is supplied by the caller, at position 0.
    EXPECT_EQ(notify->method->SuppliedPositions(), std::vector<size_t> {0});

    // An id absent from the description finds nothing.
    EXPECT_EQ(table.Find(99), nullptr);
}

TEST(MemberTable, ReadsAnEventInterface)
{
    // The event dispinterface is read the same way, its events becoming methods whose parameters
    // give the types of the arguments a sink is invoked with.
    RefPtr<ITypeInfo> info = Description(DIID__ICounterEvents);
    ASSERT_TRUE(info);
    const MemberTable table = MemberTable::Read(info.Get());
    const Member* changed = table.Find(1);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->name, u"Changed");
    ASSERT_TRUE(changed->method);
    ASSERT_EQ(changed->method->parameters.size(), 2u);
    EXPECT_EQ(changed->method->parameters[0].type, VT_I4);
    EXPECT_EQ(changed->method->parameters[1].type, VT_BSTR);
}

}  // namespace
}  // namespace framelynx::python
