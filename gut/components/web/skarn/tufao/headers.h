#pragma once

#include <QByteArray>
#include <QList>

#include <map>

namespace Tufao {

// Orders header names without regard to letter case, as HTTP compares them.
struct HeaderNameLess {
    bool operator()(QByteArray const& a, QByteArray const& b) const { return a.compare(b, Qt::CaseInsensitive) < 0; }
};

// The header fields of one message: names compared without regard to case,
// each name's values kept in the order they were added, names spelt as they
// came.
class Headers : public std::multimap<QByteArray, QByteArray, HeaderNameLess> {
public:
    // Adds a value after those the name already has.
    void insert(QByteArray const& name, QByteArray const& value) { emplace(name, value); }
    // Leaves the name with this one value.
    void replace(QByteArray const& name, QByteArray const& value);
    bool contains(QByteArray const& name) const { return find(name) != end(); }
    // The first value of the name; empty when it has none.
    QByteArray value(QByteArray const& name) const;
    QList<QByteArray> values(QByteArray const& name) const;
};

} // namespace Tufao
