#include "gearbox/linking/composite_type_table.h"

namespace GearBox {

CompositeTypeTable::CompositeTypeTable() : m_types(CompositeTypeFactory::Table())
{
    for (std::size_t row = 0; row < m_types.size(); ++row)
        for (qor::cstring const& name : m_types[row].typeNames) {
            Rows& rows = m_byName[name];
            if (rows.first == NoRow)
                rows.first = row;
            rows.all |= std::uint64_t(1) << row;
        }
}

CompositeTypeTable::Rows CompositeTypeTable::Find(std::string_view name) const
{
    auto const found = m_byName.find(name);
    return found == m_byName.end() ? Rows() : found->second;
}

} // namespace GearBox
