/*
 * Serves two paths with one class: the list of DMX processors, and the channels of one universe of
 * one processor as rows. The kind given to each handler object comes back as the context of
 * handleRequest, which picks the branch. The list walks the logical node array; the view resolves
 * the id to a node, lets a ChannelDataSet compute its table and copies the wanted universe's
 * fields out row by row. Bad input is thrown as a Refusal and becomes an error answer in one
 * place, handleRequest.
 */
#include "web/webZub/patch/webrequest_viewbyrx.h"

#include "lightinglayer/lumadex/library/lumadex_output_box.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/qorlib/text.h"
#include "web/appengine/channel_data_set.h"
#include "web/webZub/access/remote_access.h"
#include "web/webZub/patch/patch_log.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

namespace {

webRequest_ViewByRX listRx("/zub/patch/listrx", webRequest_ViewByRX::LIST_RX);
webRequest_ViewByRX viewByRx("/zub/patch/viewbyrx", webRequest_ViewByRX::VIEW_RX);

// A refusal raised by the handler, answered 400 with its text.
struct Refusal {
    char const* text;
};

// Every DMX processor of the model classes is one of these.
constexpr unsigned int OutputBoxClass = 287;
// Compared with a node's own type code to pick what is listed, whereas OutputBoxClass serves the
// lookups by user number.
constexpr unsigned int rxClasses[] = {288, 289, 1133};

QString ViewText(qor::text_base<wchar_t> const& text)
{
    return QString::fromWCharArray(text.c_str(), static_cast<qsizetype>(text.length()));
}

QString CellText(variant const& cell)
{
    qor::text_base<wchar_t> text(63, 0);
    text << cell;
    return ViewText(text);
}

// Looks the node up by class and user number to reach it as an OutputBox, since the caller's
// iterator yields a plain LogicalNode. A default id means no match; that, or an object that can't
// be had, counts as 0 universes, and the processor stays in the list.
int UniversesOf(Lumadex::LogicalNodeArray& nodes, unsigned int userNumber)
{
    Lumadex::LogicalNodeId const id = nodes.GetNodeId(Lumadex::LogicalNodeClassId(OutputBoxClass), userNumber);
    if (id == Lumadex::LogicalNodeId())
        return 0;
    Comm::ConstObjectRef<Lumadex::OutputBox> const box(nodes.GetObject(id, throw_off));
    return box ? static_cast<int>(box->GetOutputCount(VirtualDevice::DMX)) : 0;
}

QByteArray ProcessorList(Tufao::HttpServerResponse* response)
{
    QVariantList list;
    qor::counted_ref<Lumadex::LogicalNodeArray> const nodes = Lumadex::LogicalNodeArray::GetArray();
    // Without a node array the reply is still sent, with an empty "rxlist".
    if (nodes) {
        Comm::ConstIterator<Lumadex::LogicalNode> node(Comm::ArrayRef(nodes.get()));
        Comm::ObjectIsType<Lumadex::LogicalNode> const ofNodes;
        while (node.next(ofNodes, throw_off)) {
            unsigned int const code = node->GetTypeCode_private();
            if (std::find(std::begin(rxClasses), std::end(rxClasses), code) == std::end(rxClasses))
                continue;
            QVariantMap entry;
            qor::text_base<wchar_t> name(63, 0);
            name << node->userId;
            entry["name"] = ViewText(name);
            entry["id"] = node->userId.userNum;
            entry["universes"] = UniversesOf(*nodes, node->userId.userNum);
            list.append(entry);
        }
    }
    QVariantMap reply;
    reply["rxlist"] = list;
    return webRequest_Base::respondOkJSON(response, reply);
}

} // namespace

// The base is constructed before m_kind is set, so at that point only the address is valid, not
// the value behind it.
webRequest_ViewByRX::webRequest_ViewByRX(char const* path, GET_VBRX_TYPE kind)
    : webRequest_Base(path, webZub::EngineName, &m_kind), m_kind(kind)
{}

// Stops at the first character that is no digit: "12ab" gives 12. The range is checked after each
// digit, so the 64-bit value can't overflow however long the text is; "4294967296" gives 0. A
// caller can't tell such a 0 from a typed one.
unsigned int webRequest_ViewByRX::LeadingNumber(std::string const& text)
{
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + static_cast<unsigned int>(c - '0');
        if (value > 0xFFFFFFFFull)
            return 0;
    }
    return static_cast<unsigned int>(value);
}

void webRequest_ViewByRX::handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                                        void const* context)
{
    try {
        switch (*static_cast<GET_VBRX_TYPE const*>(context)) {
        case LIST_RX: {
            QByteArray const json = ProcessorList(response);
            OS_LOG(webZub::ViewByRxLogContext(), Os::Log::Information, "HTTP response: " << json.constData());
            break;
        }
        case VIEW_RX:
            getPatchInfo(request, response);
            break;
        default:
            throw Refusal{"unknown type"};
        }
    } catch (Refusal const& refusal) {
        // Only a Refusal is answered here; any other exception goes on to the caller.
        OS_LOG(webZub::ViewByRxLogContext(), Os::Log::Error, refusal.text);
        respondError(response, refusal.text);
    }
}

void webRequest_ViewByRX::getPatchInfo(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response)
{
    NameValueMap parameters;
    buildNameValueMap(request, parameters);
    auto const idText = parameters.find("id");
    auto const universeText = parameters.find("universe");
    if (idText == parameters.end() || universeText == parameters.end())
        throw Refusal{"id and universe must both be on the request"};
    unsigned int const id = LeadingNumber(idText->second);
    qor::counted_ref<Lumadex::LogicalNodeArray> const nodes = Lumadex::LogicalNodeArray::GetArray();
    // A missing array and an unknown id both end in the default id, and so in the same refusal.
    Lumadex::LogicalNodeId const node =
        nodes ? nodes->GetNodeId(Lumadex::LogicalNodeClassId(OutputBoxClass), id) : Lumadex::LogicalNodeId();
    if (node == Lumadex::LogicalNodeId())
        throw Refusal{"bad id"};
    // Owned here, so that a refusal or an exception anywhere below frees it.
    auto const view = std::make_unique<ChannelDataSet>();
    // The node is set first and the table computed from it; the universe count and the cells are
    // read only after that.
    view->SetOB(node);
    view->Recalculate();
    unsigned int const universe = LeadingNumber(universeText->second);
    // Zero, which text without leading digits also gives, must be refused here, as the subtraction
    // below would wrap around.
    if (universe == 0 || universe > view->GetNumOfUniverses())
        throw Refusal{"universe too high or is zero"};
    // The universes lie side by side in a row: universe 1 begins at field 0, universe 3 at twice
    // FieldsPerUniverse.
    unsigned int const block = (universe - 1) * ChannelDataSet::FieldsPerUniverse;
    QVariantList rows;
    variant cell;
    unsigned int const count = view->GetNumRows();
    for (unsigned int row = 0; row < count; ++row) {
        view->GetCellValue(row, block + ChannelDataSet::StartField, cell, 0);
        // The start field decides for the whole row: flagged empty, the row is left out of the
        // reply.
        if (cell.status().flags & ChannelDataSet::EmptyFlag)
            continue;
        QVariantMap entry;
        // Kept as text now, because cell is overwritten by the reads that follow.
        QString const start = CellText(cell);
        view->GetCellValue(row, block + ChannelDataSet::TypeField, cell, 0);
        entry["type"] = CellText(cell);
        view->GetCellValue(row, block + ChannelDataSet::NumberField, cell, 0);
        // Taken from the number field's status, so it must be read before cell is filled with the
        // object id.
        bool const subHeading = cell.status().code == ChannelDataSet::SubHeadingCode;
        entry["subhead"] = subHeading;
        entry["num"] = subHeading ? QString() : CellText(cell);
        view->GetCellValue(row, block + ChannelDataSet::ObjectIdField, cell, 0);
        entry["objectid"] = CellText(cell);
        // Counted from 0 in the table and from 1 in the reply: "24" becomes 25.
        entry["start"] = LeadingNumber(start.toStdString()) + 1;
        rows.append(entry);
    }
    QVariantMap reply;
    reply["id"] = id;
    reply["universe"] = universe;
    reply["view"] = rows;
    QByteArray const json = respondOkJSON(response, reply);
    OS_LOG(webZub::ViewByRxLogContext(), Os::Log::Information, "HTTP response: " << json.constData());
}
