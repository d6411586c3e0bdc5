#pragma once

#include "system/comm/object/comm_types.h"
#include "system/os/oslog.h"
#include "system/xtti/glue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <set>
#include <vector>

namespace qor {
template <class T>
class text_base;
} // namespace qor

namespace Comm {

class EditSession;

// The base of every object the database stores, replicates and persists.
// Objects are shared, never copied, between caches, sessions, maps and
// messages: the bookkeeping (reference count, sequence number, version) is
// mutable state of an otherwise immutable shared object, and a copy is made
// only when a copy-on-write reference writes to an object someone else holds.
class Object {
public:
    using Id = ObjectId;
    using IdSet = std::set<unsigned int>;
    using IdList = std::list<unsigned int>;
    using IdVec = std::vector<unsigned int>;

    static constexpr xtti::type_code TypeCode = 54;
    // Every stored instance is numbered from here; below are the reference markers.
    static constexpr sequence_num FirstSequence = 3;

    Object() = default;
    // A copy is a new instance: nothing of the source's bookkeeping.
    Object(Object const&) {}
    Object& operator=(Object const&) { return *this; }
    // Destroying an object that references still hold is a programming error.
    virtual ~Object();

    virtual bool IsInAttic() const { return false; }
    // A new object of the same dynamic type, made by the type registry's copy
    // constructor, with this one's sequence number and version and no
    // references. Throws xtti::unknown for an unregistered type, qor::invalid
    // for a type registered without a copy constructor.
    virtual Object* Clone() const;
    virtual xtti::type_code GetTypeCode_private() const { return TypeCode; }
    // Tells the user that the object could not be loaded, through Os::Error.
    virtual void ArchiveError(unsigned int arrayId, unsigned int objectId) const;
    // Hooks of an edit session; the object id follows the session.
    virtual void OnAdd(EditSession&, unsigned int) const {}
    virtual void OnUpdate(EditSession&, unsigned int) const {}
    virtual void OnRemove(EditSession&, unsigned int) const {}

    Object* GetObject() { return this; }
    Object const* GetObject() const { return this; }

    std::uint32_t GetRefCount() const { return m_refCount.load(std::memory_order_acquire); }
    void IncRefCount() const { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // The new count; the thread that takes it to 0 owns the object's end.
    std::uint32_t DecRefCount() const { return m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }

    sequence_num GetSequence() const { return m_sequence; }
    void SetSequence(sequence_num sequence) const { m_sequence = sequence; }
    version_num GetVersion() const { return version_num(m_version); }
    void SetVersion(version_num version) const { m_version = version; }
    void IncVersion() const { m_version = m_version + 1; }

    // One type-coded object of this type or a derived one, for the caller to
    // take into a reference; null for a null object, or one the stream could
    // not give. Throws xtti::unknown when this type is not registered.
    static Object* LoadObject(qor::istream& stream);

    // The members of this base: the version, as one 32-bit word.
    void save(qor::ostream& stream) const;
    void load(qor::istream& stream);
    // The element "Comm_Object" with the version in "obj_version".
    void save_text(qor::file_ostream& stream) const;
    void load_text(qor::file_istream& stream);

private:
    friend struct xtti::stored_word<Object>;

    static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
    mutable std::atomic<std::uint32_t> m_refCount{0};
    mutable sequence_num m_sequence = FirstSequence;
    mutable std::uint32_t m_version = 0;
};

// The members of the object's dynamic type through its registration, no type
// code written; xtti::unknown for an unregistered code.
qor::ostream& operator<<(qor::ostream& stream, Object const& object);
qor::istream& operator>>(qor::istream& stream, Object& object);
// An object has no text of its own at this level, and all compare equal.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Object const& object);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, Object& object);
int compare(Object const& a, Object const& b);

// "Comm.Object".
Os::Log::Context const& ObjectLogContext();

} // namespace Comm

// save and load move the version alone, so that the compiled plain form of
// a class of scalars and this base takes the base as that one word.
template <>
struct xtti::stored_word<Comm::Object> {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static constexpr std::uint32_t offset = offsetof(Comm::Object, m_version);
#pragma GCC diagnostic pop
};

XTTI_DECLARE(Comm::Object);
