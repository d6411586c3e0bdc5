#pragma once

// A show of logical nodes alone, current while the object lives: the DMX
// processors that the engines read their settings from.

#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "testsupport/lumadex/CurrentShow.h"

namespace dmxtest {

class NodeShow {
public:
    NodeShow() : m_show({}, {Lumadex::LogicalNodeArray::GetSchema()}) {}

    // Before Open: a processor of the net number under the node id.
    Lumadex::OutputBox5200& AddBox(unsigned int id, unsigned int netNumber)
    {
        auto* box = new Lumadex::OutputBox5200(netNumber);
        m_show.Store(Lumadex::LogicalNodeArray::ArrayId, id, box);
        return *box;
    }
    // Before Open: any logical node.
    void Store(unsigned int id, Lumadex::LogicalNode* node)
    {
        m_show.Store(Lumadex::LogicalNodeArray::ArrayId, id, node);
    }
    void Open() { m_show.Open(); }

private:
    testsupport::CurrentShow m_show;
};

} // namespace dmxtest
