/*
 * Defines the static parts of the stored test types, namely their member lists and the live count,
 * and registers them with the type system under their test codes.
 */
#include "system/comm/object/tests/CommTestObjects.h"

using namespace commtest;

// Goes up in all three Fixture constructors and down in its destructor.
std::atomic<int> Fixture::live{0};

xtti::member_map const Fixture::member_list =
    XTTI_MEMBERS(Fixture, XTTI_MEMBER(level, 21, 1), XTTI_BASE(Comm::Object, 54, 2, L"Comm::Object"));
xtti::member_map const NoCopy::member_list =
    XTTI_MEMBERS(NoCopy, XTTI_MEMBER(value, 21, 3), XTTI_BASE(Comm::Object, 54, 4, L"Comm::Object"));

xtti::member_map const Note::member_list =
    XTTI_MEMBERS(Note, XTTI_MEMBER(text, 1645, 5), XTTI_BASE(Comm::Object, 54, 6, L"Comm::Object"));

XTTI_CLASS(commtest_Fixture, Fixture, FixtureCode, "commtest::Fixture", Fixture::member_list, lifecycle);
XTTI_CLASS(commtest_Note, Note, NoteCode, "commtest::Note", Note::member_list, lifecycle);
XTTI_CLASS(commtest_NoCopy, NoCopy, NoCopyCode, "commtest::NoCopy", NoCopy::member_list, ctor, dtor);
