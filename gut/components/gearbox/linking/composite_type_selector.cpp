#include "gearbox/linking/composite_type_selector.h"

#include "gearbox/linking/linking_log.h"

#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/comm/database/comm_array_iterator.h"

#include <cstdint>

namespace GearBox {

namespace {

// One character a byte, as the show's manufacturer list is searched.
qor::gstring Widened(qor::cstring const& text)
{
    qor::gstring wide(text.size(), L'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
    return wide;
}

} // namespace

CompositeTypeSelector const& CompositeTypeSelector::Get()
{
    static CompositeTypeSelector const selector;
    return selector;
}

CompositeTypePtrList CompositeTypeSelector::FindByManufacturer(qor::cstring const& manufacturer) const
{
    CompositeTypePtrList result;
    CompositeTypePtr current;
    bool collecting = false;

    std::uint32_t const manufacturerId =
        Lumadex::ManufacturerInfo::GetId(*Lumadex::Database::Get(), Widened(manufacturer));
    OS_LOG(CompositeLogContext(), Os::Log::Debug,
           "CompositeTypeSelector::FindByManufacturer Manufacturer Id " << manufacturerId);

    Comm::ConstIterator<Lumadex::Type> type(Lumadex::Type::parray);
    Comm::ObjectIsType<Lumadex::Type> const ofTypes;
    while (type.next(ofTypes, throw_off)) {
        if (std::uint32_t(type->manuUid) != manufacturerId)
            continue;
        qor::cstring const name = NarrowTypeName(type->name);
        OS_LOG(CompositeLogContext(), Os::Log::Debug,
               "CompositeTypeSelector::FindByManufacturer name "
                   << name.c_str() << ", manufacturer id " << unsigned(type->manuUid) << ", product id "
                   << unsigned(type->prodUid) << ", config id " << unsigned(type->configUid));
        std::size_t const row = m_compositeTypes.Find(name).first;
        if (row == CompositeTypeTable::NoRow) {
            if (current && collecting) {
                result.push_back(std::move(current));
                current.reset();
                collecting = false;
            }
            continue;
        }
        if (!current || !collecting)
            current = std::make_shared<CompositeType>(manufacturer);
        CompositeType const& entry = m_compositeTypes.At(row);
        if (entry.manufacturer != manufacturer)
            continue;
        current->AddPart(
            CompositeType::Part(type.GetId(), name, type->manuUid, type->prodUid, type->configUid, type->revisionUid));
        current->protocol = entry.protocol;
        current->valid = entry.valid;
        OS_LOG(CompositeLogContext(), Os::Log::Debug,
               "CompositeTypeSelector::FindByManufacturer name " << name.c_str() << ", manufacturer id "
                                                                 << unsigned(type->manuUid));
        collecting = true;
    }
    if (current && collecting)
        result.push_back(std::move(current));
    return result;
}

} // namespace GearBox
