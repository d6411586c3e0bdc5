#pragma once

// A vector of unsigned bytes that is a registered class: generic code sees it
// as a container of unsigned char through its base.

#include "system/xtti/glue.h"

#include <vector>

class QByteArray;

class ByteBuffer : public std::vector<unsigned char> {
public:
    using std::vector<unsigned char>::vector;

    // The byte count (32-bit big-endian), the bytes, and on a tagged stream
    // the delimiter tag.
    void save(qor::ostream& s) const;
    // Refuses, through the stream's failure, a count the stream cannot hold.
    void load(qor::istream& s);

    void copyTo(QByteArray& array) const;
    void copyFrom(QByteArray const& array);

    xtti::type_code GetTypeCode_private() const { return 1350; }

    static xtti::member_map const member_list;
};

XTTI_DECLARE(ByteBuffer);
