#pragma once

#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace webZub {

// The request of an add, read step by step so that its refusals come in
// the order the handler meets them: the manufacturer first, then the list,
// then each element as its turn comes.
struct ScheduleRequest {
    // The most fixtures one request may add, over all its types.
    static constexpr unsigned int MaxNewFixtures = 10000;

    unsigned int manufacturer = 0;
    QVariantList list;

    // Null, or the refusal's text.
    char const* Read(QVariantMap const& body);
    // The product id and count of the element; null, or the refusal's text.
    static char const* ReadElement(QVariant const& element, unsigned int& product, unsigned int& count);
};

} // namespace webZub
