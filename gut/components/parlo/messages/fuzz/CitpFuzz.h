#pragma once

// What the targets over the CITP readers share: a message read from the
// fuzzer's own buffer, lent so that a read past its end is caught, then
// logged; and the bounds every reader keeps.

#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/parlo/CitpSamples.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

namespace parlofuzz {

inline QByteArray Lent(std::uint8_t const* data, std::size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<char const*>(data), static_cast<qsizetype>(size));
}

template <typename Message>
Message ReadAndLog(QByteArray const& bytes)
{
    Message message(bytes);
    QString text;
    text >> message;
    return message;
}

// An 8-bit count gives at most 255 entries; a 16-bit one of MSEX 1.2 no
// more than the message could hold at their least size.
template <typename Message, typename Entries>
void CheckCount(Message const& message, Entries const& entries, std::size_t size, std::size_t leastEntry)
{
    if (message.GetMsexVersionMinor() == 2)
        testsupport::fuzz::Check(entries.size() * leastEntry <= size, "16-bit count beyond the message");
    else
        testsupport::fuzz::Check(entries.size() <= 255, "8-bit count beyond 255");
}

inline void Add(testsupport::fuzz::Seeds& seeds, std::string name, testsupport::citp::MessageBuilder const& message)
{
    QByteArray const bytes = message.Bytes();
    seeds.Add(std::move(name), std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace parlofuzz
