#pragma once

// Views of master templates that the templates' tests compare.

#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_desc_schema.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace masterdesc_test {

using Pairs = Lumadex::MasterDescSchema::ControlPairs;
using ItemWordList = std::vector<std::pair<Lumadex::PlayBackDataItemType, std::uint32_t>>;

// A mapping of the pairs' descriptors, each with its command's defaults.
inline Lumadex::ControlMapping MappingOf(Pairs const& pairs, wchar_t const* name = L"Standard")
{
    Lumadex::ControlMapping mapping(name);
    Lumadex::MasterDescSchema::makeControlDescriptors(mapping, pairs);
    return mapping;
}

// Each descriptor's control and command, in list order.
inline Pairs Bindings(Lumadex::ControlMapping const& mapping)
{
    Pairs bindings;
    for (Lumadex::ControlDescriptor const& d : mapping.controlDescriptors)
        bindings.emplace_back(d.control, d.task.command);
    return bindings;
}

// Each data item of a task as its type and its one stored word, in order.
inline ItemWordList ItemWords(Lumadex::PlayBackTask const& task)
{
    using namespace Lumadex;
    ItemWordList items;
    for (PlayBackDataItem const& item : task.data) {
        std::uint32_t value = 0;
        if (auto const* v = dynamic_cast<PlayBackDataValue const*>(&item))
            value = v->value;
        else if (auto const* w = dynamic_cast<PlayBackWheelSensitivity const*>(&item))
            value = w->sensitivity;
        else if (auto const* i = dynamic_cast<PlayBackDataIndex const*>(&item))
            value = i->index;
        else if (auto const* a = dynamic_cast<PlayBackScalerButtonAction const*>(&item))
            value = a->action;
        else if (auto const* b = dynamic_cast<PlayBackScalerButtonValue const*>(&item))
            value = b->value;
        else if (auto const* u = dynamic_cast<PlayBackScalerUpperBound const*>(&item))
            value = u->upper;
        else if (auto const* l = dynamic_cast<PlayBackScalerLowerBound const*>(&item))
            value = l->lower;
        items.emplace_back(item.Type(), value);
    }
    return items;
}

} // namespace masterdesc_test
