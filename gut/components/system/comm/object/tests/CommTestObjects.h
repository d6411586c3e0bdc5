#pragma once

// Stored types of the object tests, under test-only codes.

#include "system/comm/object/comm_object.h"
#include "system/comm/object/comm_object_map.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/qorlib/string.h"
#include "system/qorlib/text.h"
#include "system/xtti/builtin.h"
#include "system/xtti/glue.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <string>

namespace commtest {

enum : xtti::type_code {
    FixtureCode = 60401,
    NoCopyCode = 60402,
    NoteCode = 60403,
};

// A stored object with a member of its own; counts the live instances.
struct Fixture : Comm::Object {
    Fixture() { ++live; }
    explicit Fixture(int l) : level(l) { ++live; }
    Fixture(Fixture const& other) : Comm::Object(other), level(other.level) { ++live; }
    Fixture& operator=(Fixture const&) = default;
    ~Fixture() override { --live; }
    xtti::type_code GetTypeCode_private() const override { return FixtureCode; }

    int level = 0;

    static std::atomic<int> live;
    static xtti::member_map const member_list;
};

// Registered without a copy constructor, so it cannot be cloned.
struct NoCopy : Comm::Object {
    xtti::type_code GetTypeCode_private() const override { return NoCopyCode; }
    int value = 0;
    static xtti::member_map const member_list;
};

// A stored object of some size: a text of its own.
struct Note : Comm::Object {
    xtti::type_code GetTypeCode_private() const override { return NoteCode; }
    QString text;
    static xtti::member_map const member_list;
};

// Of a code nobody registered.
struct Unregistered : Comm::Object {
    xtti::type_code GetTypeCode_private() const override { return 60499; }
};

// Not registered: holds a reference of its own.
struct Holder : Comm::Object {
    Comm::ObjectRef<Comm::Object> held;
};

// An object with a given sequence number and version.
inline Fixture* Stamped(int level, Comm::sequence_num sequence, std::uint32_t version)
{
    auto* f = new Fixture(level);
    f->SetSequence(sequence);
    f->SetVersion(version);
    return f;
}

// A reference holding the "deleted" or the "not loaded" marker.
inline Comm::ObjectRef<Comm::Object> Marker(bool deleted)
{
    Comm::ObjectRef<Comm::Object> r;
    if (deleted)
        r.SetDeleted();
    else
        r.SetNotLoaded();
    return r;
}

// A map's text, as log lines show it.
template <class M>
std::string MapText(M const& map)
{
    qor::ctext text(256, 0);
    text << map;
    return text.c_str();
}

// The texts of the database's exceptions are plain ASCII.
inline std::string Narrow(std::wstring const& text)
{
    return std::string(text.begin(), text.end());
}

} // namespace commtest

XTTI_DECLARE(commtest::Fixture);
XTTI_DECLARE(commtest::NoCopy);
XTTI_DECLARE(commtest::Note);
