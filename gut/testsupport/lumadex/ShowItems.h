#pragma once

// Show items for tests and benchmarks of the show model, registered under
// test codes so that the database can copy them: link gut_testsupport_lumadex.

#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "lightinglayer/lumadex/misc/lumadex_window_factory.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"

namespace testsupport {

// A show item that shows the name it was given.
class NamedItem : public Lumadex::ShowItem {
public:
    explicit NamedItem(wchar_t const* name) : m_name(name) {}
    qor::gstring GetName() const override { return m_name; }

private:
    qor::gstring m_name;
};

// A directory item of any array, filed in the directory of any holder.
class TestItem : public Lumadex::DirectoryItem {
public:
    static constexpr xtti::type_code TypeCode = 60540;

    TestItem() = default;
    TestItem(unsigned int array, Lumadex::DirectoryId const& holder, decimal number, wchar_t const* name = nullptr);

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    unsigned int GetArrayId() const override { return array; }
    Lumadex::DirectoryId GetDirectoryId() const override { return holder; }

    unsigned int array = 2;
    Lumadex::DirectoryId holder;

    static xtti::member_map const member_list;
};

// A collection's public directory.
class TestDirectory : public Lumadex::PublicDirectory {
public:
    static constexpr xtti::type_code TypeCode = 60541;

    TestDirectory() : TestDirectory(2, 0, L"List") {}
    TestDirectory(unsigned int contentArray, unsigned int index, wchar_t const* name);

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    static xtti::member_map const member_list;
};

// A cuelist, registered.
class TestCuelist : public Lumadex::Cuelist {
public:
    static constexpr xtti::type_code TypeCode = 60542;

    TestCuelist() = default;
    explicit TestCuelist(decimal number, wchar_t const* name = nullptr);

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    static xtti::member_map const member_list;
};

// A window factory that keeps one setting, registered with its copy and
// comparison; it counts the factories alive so that a test sees what a
// layout deletes.
class TestWindowFactory : public WindowFactory {
public:
    static constexpr xtti::type_code TypeCode = 60770;

    TestWindowFactory() { ++alive; }
    explicit TestWindowFactory(int value) : setting(value) { ++alive; }
    TestWindowFactory(TestWindowFactory const& other) : WindowFactory(other), setting(other.setting) { ++alive; }
    ~TestWindowFactory() override { --alive; }

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    int setting = 0;
    static inline int alive = 0;

    static xtti::member_map const member_list;
};

// A window factory whose class registers no copy.
class UncopiedWindowFactory : public WindowFactory {
public:
    static constexpr xtti::type_code TypeCode = 60771;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    static xtti::member_map const member_list;
};

} // namespace testsupport
