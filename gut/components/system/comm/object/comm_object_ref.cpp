#include "system/comm/object/comm_object_ref.h"

#include "system/comm/object/comm_word.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive.h"

#include <algorithm>

namespace Comm {

qor::ostream& operator<<(qor::ostream& stream, ObjectRef<Object> const& ref)
{
    if (ref.IsNotLoaded() || ref.IsDeleted()) {
        WriteWord(stream, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(ref.GetPointer())));
        return stream;
    }
    Object const* object = ref.GetObject();
    if (!object) {
        WriteWord(stream, 0);
        return stream;
    }
    // A number below 3 would be read back as a marker, and the object's bytes
    // after it as the next entry.
    WriteWord(stream, std::max(object->GetSequence(), Object::FirstSequence));
    xtti::save_object(stream, object, object->GetTypeCode_private(), Object::TypeCode);
    return stream;
}

bool ReadReference(qor::istream& stream, ObjectRef<Object>& ref)
{
    std::uint32_t word = 0;
    if (!ReadWord(stream, word))
        return false;
    switch (word) {
    case 0:
        return true;
    case pointer_base::NotLoaded:
        ref.SetNotLoaded();
        return true;
    case pointer_base::Deleted:
        ref.SetDeleted();
        return true;
    default:
        break;
    }
    // The registry hands out no partial object: an object comes only from a
    // stream still good, and null from a failed one or a null object.
    Object* loaded = Object::LoadObject(stream);
    if (!loaded) {
        if (!stream.igood())
            return false;
        ref._clear();
        return true;
    }
    ref._copy(loaded);
    ref.CopyOnWrite();
    ref.GetObject()->SetSequence(word);
    return true;
}

qor::istream& operator>>(qor::istream& stream, ObjectRef<Object>& ref)
{
    ReadReference(stream, ref);
    return stream;
}

namespace {

template <class C>
qor::text_base<C>& WriteText(qor::text_base<C>& text, pointer_base const& ref)
{
    if (ref.IsNotLoaded()) {
        static constexpr C notLoaded[] = {'(', 'n', 'o', 't', ' ', 'l', 'o', 'a', 'd', 'e', 'd', ')', 0};
        text << notLoaded;
    } else if (ref.IsDeleted()) {
        static constexpr C deleted[] = {'(', 'd', 'e', 'l', 'e', 't', 'e', 'd', ')', 0};
        text << deleted;
    } else if (Object const* object = ref.GetObject()) {
        text << object->GetSequence() << C(':') << static_cast<std::uint32_t>(object->GetVersion());
    }
    return text;
}

} // namespace

qor::text_base<char>& operator<<(qor::text_base<char>& text, pointer_base const& ref)
{
    return WriteText(text, ref);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, pointer_base const& ref)
{
    return WriteText(text, ref);
}

} // namespace Comm
