#include "lightinglayer/lumadex/programming/lumadex_res_body.h"

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/misc/lumadex_name_lookup.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"

namespace Lumadex {

void ResBody::SetModified(unsigned int)
{
    m_resolved = false;
}

ResGroupBody::ResGroupBody() : selection(std::make_shared<ResSelection const>()) {}

ResGroupBody::ResGroupBody(ResGroupBody const& other)
    : ResBody(other), selection(std::make_shared<ResSelection const>(*other.selection))
{}

ResGroupBody& ResGroupBody::operator=(ResGroupBody const& other)
{
    ResBody::operator=(other);
    selection = std::make_shared<ResSelection const>(*other.selection);
    return *this;
}

void ResPaletteBody::SetLook(Look const& look)
{
    m_pack = look.progPack;
}

ResPaletteBody::const_iterator ResPaletteBody::find(LkelSortKey const& key) const
{
    if (auto const own = m_pack.find(key); own != m_pack.end())
        return own;
    if (!(key.fgtId & FgtId::GroupOrTypeBit) && (key.fgtId & LkelBasicData::NoFixture) != LkelBasicData::NoFixture) {
        if (auto const fixture = FindObject<Fixture>(Fixture::parray.get(), key.fgtId)) {
            LkelSortKey const type{LkelBasicData::TypeTarget | (fixture->typeId & FgtId::GroupField), key.funcId,
                                   key.order};
            if (auto const typed = m_pack.find(type); typed != m_pack.end())
                return typed;
        }
    }
    return m_pack.find(LkelSortKey{LkelBasicData::GlobalTarget, key.funcId, key.order});
}

void ResPaletteBodyArray::Initialise(bool)
{
    Cleanup();
}

bool ResPaletteBodyArray::ResolveAll(unsigned int id)
{
    if (id == 0xFFFFFFFF)
        return false;
    std::uint64_t seen;
    {
        std::lock_guard const hold(ResolvedBodiesLock());
        if (auto const entry = array.find(id); entry != array.end() && entry->second.IsResolved())
            return true;
        seen = changes;
    }
    // Read outside the caches' lock, which the thread applying changes takes
    // inside the database's.
    Comm::ConstObjectRef<PaletteBody> const body = FindObject<PaletteBody>(PaletteBody::parray.get(), id);
    if (!body)
        return false;
    ResPaletteBody resolved;
    resolved.SetLook(body->look);
    std::lock_guard const hold(ResolvedBodiesLock());
    ResPaletteBody& entry = array[id];
    entry = resolved;
    // A notice heard since the body was read may be of a newer body.
    entry.SetResolved(seen == changes);
    return true;
}

ResPaletteBody const* ResPaletteCopies::Get(unsigned int id)
{
    auto at = m_copies.find(id);
    if (at == m_copies.end()) {
        std::unique_ptr<ResPaletteBody const> copy;
        if (ResPaletteBodyArray::ResolveAll(id)) {
            std::lock_guard const hold(ResolvedBodiesLock());
            if (auto const entry = ResPaletteBodyArray::array.find(id); entry != ResPaletteBodyArray::array.end())
                copy = std::make_unique<ResPaletteBody const>(entry->second);
        }
        at = m_copies.emplace(id, std::move(copy)).first;
    }
    return at->second.get();
}

template <class T>
std::map<unsigned int, T> ResBodyArray<T>::array;
template <class T>
std::uint64_t ResBodyArray<T>::changes = 0;

template class ResBodyArray<ResGroupBody>;
template class ResBodyArray<ResPaletteBody>;

} // namespace Lumadex
