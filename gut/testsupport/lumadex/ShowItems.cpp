/*
 * Builds the test show items and registers each class with the type system under its own test
 * code, so that code which knows only the base classes can still handle them by type. The
 * constructors set number and name in their bodies because both belong to the base classes. Each
 * member list gives a class's own registered fields and its base, and the closing words of each
 * registration choose the operations the class offers, which differ between the two window
 * factories.
 */
#include "testsupport/lumadex/ShowItems.h"

namespace testsupport {

TestItem::TestItem(unsigned int array_, Lumadex::DirectoryId const& holder_, decimal number_, wchar_t const* name_)
    : array(array_), holder(holder_)
{
    // Only a given name is assigned; with null the item keeps the name its base class starts with.
    number = number_;
    if (name_)
        name = name_;
}

// The directory's own id pairs 1 with the index whatever the content array is, so two directories
// of one index share an id even when their contents differ.
TestDirectory::TestDirectory(unsigned int contentArray, unsigned int index, wchar_t const* name)
    : PublicDirectory(contentArray, Lumadex::DirectoryId(1, index), name)
{}

TestCuelist::TestCuelist(decimal number_, wchar_t const* name_)
{
    number = number_;
    if (name_)
        name = name_;
}

} // namespace testsupport

using testsupport::TestCuelist;
using testsupport::TestDirectory;
using testsupport::TestItem;
using testsupport::TestWindowFactory;
using testsupport::UncopiedWindowFactory;

xtti::member_map const TestItem::member_list =
    XTTI_MEMBERS(TestItem, XTTI_BASE(Lumadex::DirectoryItem, 186, 3100, L"DirectoryItem"));
XTTI_CLASS(testsupport_TestItem, TestItem, TestItem::TypeCode, "testsupport::TestItem", TestItem::member_list,
           lifecycle);
xtti::member_map const TestDirectory::member_list =
    XTTI_MEMBERS(TestDirectory, XTTI_BASE(Lumadex::PublicDirectory, 184, 3101, L"PublicDirectory"));
XTTI_CLASS(testsupport_TestDirectory, TestDirectory, TestDirectory::TypeCode, "testsupport::TestDirectory",
           TestDirectory::member_list, lifecycle);
xtti::member_map const TestCuelist::member_list =
    XTTI_MEMBERS(TestCuelist, XTTI_BASE(Lumadex::DirectoryItem, 186, 3102, L"DirectoryItem"));
XTTI_CLASS(testsupport_TestCuelist, TestCuelist, TestCuelist::TypeCode, "testsupport::TestCuelist",
           TestCuelist::member_list, lifecycle);
xtti::member_map const TestWindowFactory::member_list =
    XTTI_MEMBERS(TestWindowFactory, XTTI_MEMBER(setting, 21, 3103),
                 XTTI_BASE(WindowFactory, WindowFactory::TypeCode, 3104, L"WindowFactory"));
XTTI_CLASS(testsupport_TestWindowFactory, TestWindowFactory, TestWindowFactory::TypeCode,
           "testsupport::TestWindowFactory", TestWindowFactory::member_list, heap, class_compare);
// The class has no field of its own to list, so only the base appears here.
xtti::member_map const UncopiedWindowFactory::member_list =
    XTTI_MEMBERS(UncopiedWindowFactory, XTTI_BASE(WindowFactory, WindowFactory::TypeCode, 3105, L"WindowFactory"));
XTTI_CLASS(testsupport_UncopiedWindowFactory, UncopiedWindowFactory, UncopiedWindowFactory::TypeCode,
           "testsupport::UncopiedWindowFactory", UncopiedWindowFactory::member_list, ctor, dtor);
