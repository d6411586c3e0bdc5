/*
 * Lookup and replacement on the multimap, where erase and equal_range take in every value of a
 * name whatever its letter case.
 */
#include "web/skarn/tufao/headers.h"

namespace Tufao {

void Headers::replace(QByteArray const& name, QByteArray const& value)
{
    // Drops the old spellings too, so the name is then spelt as given here.
    erase(name);
    emplace(name, value);
}

QByteArray Headers::value(QByteArray const& name) const
{
    auto const found = find(name);
    return found == end() ? QByteArray() : found->second;
}

QList<QByteArray> Headers::values(QByteArray const& name) const
{
    QList<QByteArray> all;
    auto const [first, last] = equal_range(name);
    for (auto it = first; it != last; ++it)
        all.append(it->second);
    return all;
}

} // namespace Tufao
