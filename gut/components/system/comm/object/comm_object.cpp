/*
 * Implements what stored objects share: cloning, loading, and saving their version in binary and
 * text form. Work on a whole object goes through the registration found by its virtual type code,
 * so a derived type is handled through a reference to the base. The save and load members move
 * just the base's own part, the version; sequence number and reference count are not in it.
 */
#include "system/comm/object/comm_object.h"

#include "system/comm/object/comm_log.h"
#include "system/comm/object/comm_word.h"
#include "system/os/osfeedback.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive.h"

namespace Comm {

namespace {

// The caption of the load error the user sees.
constexpr unsigned int text_load_error = 74;

wchar_t const* LangText(unsigned int id)
{
    // Null when no string table is set or the id lies beyond its end, so the table is never read
    // out of range.
    return _string_table && id < _string_table_size ? _string_table[id] : nullptr;
}

xtti::type_reg const& DynamicType(Object const& object)
{
    return xtti::TypeReg(object.GetTypeCode_private());
}

} // namespace

Os::Log::Context const& ObjectLogContext()
{
    static Os::Log::Context const context("Object", CommLogContext(), Os::Log::AllButDebug);
    return context;
}

Object::~Object()
{
    Trap(m_refCount);
}

Object* Object::Clone() const
{
    // The copy constructor leaves the bookkeeping at its defaults, so sequence and version are
    // carried over by hand. The reference count stays 0 until the caller takes the clone into a
    // reference.
    auto* clone = static_cast<Object*>(xtti::clone_object(this, GetTypeCode_private(), TypeCode));
    clone->m_sequence = m_sequence;
    clone->m_version = m_version;
    return clone;
}

void Object::ArchiveError(unsigned int arrayId, unsigned int objectId) const
{
    qor::gtext message(127, 0);
    message << L"Failed to load object " << objectId << L" in array " << arrayId;
    message.newline();
    Os::Error(message.c_str(), LangText(text_load_error));
}

Object* Object::LoadObject(qor::istream& stream)
{
    return static_cast<Object*>(xtti::load_object(stream, TypeCode));
}

void Object::save(qor::ostream& stream) const
{
    WriteWord(stream, m_version);
}

void Object::load(qor::istream& stream)
{
    std::uint32_t version = 0;
    // Read into a local first, so a stream that ends early leaves the old version in place.
    if (ReadWord(stream, version))
        m_version = version;
}

void Object::save_text(qor::file_ostream& stream) const
{
    stream.save_element_start("Comm_Object", TypeCode);
    stream.save_attribute(L"obj_version", m_version);
    stream.save_attribute_end();
    stream.save_element_end("Comm_Object");
}

void Object::load_text(qor::file_istream& stream)
{
    stream.load_element_start("Comm_Object", TypeCode);
    unsigned int version = 0;
    stream.load_attribute(L"obj_version", version);
    stream.load_attribute_end();
    stream.load_element_end("Comm_Object");
    // Checked after the closing element, so that a fault anywhere in the element leaves the
    // version unchanged.
    if (stream.igood())
        m_version = version;
}

qor::ostream& operator<<(qor::ostream& stream, Object const& object)
{
    xtti::type_reg const& type = DynamicType(object);
    Verify(type.save);
    // The registered function expects the address of the dynamic type, which can differ from that
    // of its Object base, so the pointer is converted first. With throw_on a failed conversion
    // does not go on with null.
    type.save(stream, xtti::up_cast(&object, Object::TypeCode, type.code, throw_on), type);
    return stream;
}

qor::istream& operator>>(qor::istream& stream, Object& object)
{
    xtti::type_reg const& type = DynamicType(object);
    Verify(type.load);
    type.load(stream, xtti::up_cast(&object, Object::TypeCode, type.code, throw_on), type);
    return stream;
}

// Does nothing but return the text, so that generic code that prints a stored type also compiles
// for this base.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Object const&)
{
    return text;
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, Object&)
{
    return text;
}

int compare(Object const&, Object const&)
{
    return 0;
}

} // namespace Comm

// The code 54 must equal Object::TypeCode, which Clone, LoadObject and the stream operators pass
// to the registry.
XTTI_VALUE(Comm_Object, Comm::Object, 54, "Comm::Object", lifecycle, compare, text, stream, text_stream, stored_word);

// The id collections of the database, stored under these codes in every show.
xtti::typedef_reg Comm_Object_IdSet_reg(1315, 1311);
xtti::typedef_reg Comm_Object_IdList_reg(1316, 1312);
xtti::typedef_reg Comm_Object_IdVec_reg(1317, 1313);
