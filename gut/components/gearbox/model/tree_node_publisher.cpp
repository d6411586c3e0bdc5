/*
 * Turns tree changes into Qt signals, converting qor strings to QString on the way. Each Emit
 * method logs first and then checks its arguments, so a call that stays silent for an empty
 * argument still leaves a debug line. Directly connected receivers run inside the Emit call, so a
 * slow one delays the caller.
 */
#include "gearbox/model/tree_node_publisher.h"

#include "gearbox/model/gearbox_log.h"

namespace GearBox {

namespace {

// Each byte becomes one character, so four bytes give four characters, and a two-byte UTF-8
// sequence would come out as two. Passing the size keeps zero bytes inside the text.
QString Latin1(qor::cstring const& text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Order, duplicates and empty entries are all kept.
QStringList Latin1(std::list<qor::cstring> const& texts)
{
    QStringList list;
    list.reserve(static_cast<qsizetype>(texts.size()));
    for (qor::cstring const& text : texts)
        list.push_back(Latin1(text));
    return list;
}

} // namespace

// The static is initialised once even if several threads make the first call together. Nothing
// deletes the object, so its destructor does not run at exit either.
TreeNodePublisher* TreeNodePublisher::GetInstance()
{
    // Lives as long as the process: receivers on any thread may hold it.
    static TreeNodePublisher* const instance = new TreeNodePublisher;
    return instance;
}

void TreeNodePublisher::EmitNodeCreated(qor::cstring const& path, qor::cstring const& id)
{
    OS_LOG(TreeNodePublisherLogContext(), Os::Log::Debug, "EmitNodeCreated path " << path.c_str());
    if (!path.empty() && !id.empty())
        emit nodeCreated(Latin1(path), Latin1(id));
}

void TreeNodePublisher::EmitNodeCreated(std::list<qor::cstring> const& paths, qor::cstring const& id)
{
    OS_LOG(TreeNodePublisherLogContext(), Os::Log::Debug,
           "EmitNodeCreated number of paths " << static_cast<unsigned long>(paths.size()));
    // Only the list as a whole is tested: two paths of which one is empty are still announced as
    // two.
    if (!paths.empty() && !id.empty())
        emit nodeCreated(Latin1(paths), Latin1(id));
}

void TreeNodePublisher::EmitNodeCreated(QStringList const& paths, QString const& id)
{
    OS_LOG(TreeNodePublisherLogContext(), Os::Log::Debug,
           "EmitNodeCreated number of paths " << static_cast<unsigned long>(paths.size()));
    // Already Qt types, so they go out without conversion.
    if (!paths.isEmpty() && !id.isEmpty())
        emit nodeCreated(paths, id);
}

// The signal has a single-path and a list form under one name, so a connection by member pointer
// must select one, for instance with qOverload.
void TreeNodePublisher::EmitNodeUpdated(qor::cstring const& path, qor::cstring const& id)
{
    OS_LOG(TreeNodePublisherLogContext(), Os::Log::Debug, "EmitNodeUpdated path " << path.c_str());
    if (!path.empty() && !id.empty())
        emit nodeUpdated(Latin1(path), Latin1(id));
}

void TreeNodePublisher::EmitNodeUpdated(std::list<qor::cstring> const& paths, qor::cstring const& id)
{
    OS_LOG(TreeNodePublisherLogContext(), Os::Log::Debug,
           "EmitNodeUpdated number of paths " << static_cast<unsigned long>(paths.size()));
    if (!paths.empty() && !id.empty())
        emit nodeUpdated(Latin1(paths), Latin1(id));
}

void TreeNodePublisher::EmitNodeUpdated(QStringList const& paths, QString const& id)
{
    OS_LOG(TreeNodePublisherLogContext(), Os::Log::Debug,
           "EmitNodeUpdated number of paths " << static_cast<unsigned long>(paths.size()));
    if (!paths.isEmpty() && !id.isEmpty())
        emit nodeUpdated(paths, id);
}

void TreeNodePublisher::EmitNodeRemoved(qor::cstring const& path, qor::cstring const& id)
{
    OS_LOG(TreeNodePublisherLogContext(), Os::Log::Debug, "EmitNodeRemoved path " << path.c_str());
    if (!path.empty() && !id.empty())
        emit nodeRemoved(Latin1(path), Latin1(id));
}

// Removal takes several paths only as a QStringList; a std::list of qor strings has to be
// converted by the caller first.
void TreeNodePublisher::EmitNodeRemoved(QStringList const& paths, QString const& id)
{
    OS_LOG(TreeNodePublisherLogContext(), Os::Log::Debug,
           "EmitNodeRemoved number of paths " << static_cast<unsigned long>(paths.size()));
    if (!paths.isEmpty() && !id.isEmpty())
        emit nodeRemoved(paths, id);
}

void TreeNodePublisher::EmitNodeRefresh(qor::cstring const& path, qor::cstring const& id)
{
    OS_LOG(TreeNodePublisherLogContext(), Os::Log::Debug,
           "EmitNodeRefresh path " << path.c_str() << ", Guid " << id.c_str());
    if (!path.empty() && !id.empty())
        emit nodeRefresh(Latin1(path), Latin1(id));
}

// The reverse of removal: refresh takes several paths only as a std::list, with no QStringList
// form.
void TreeNodePublisher::EmitNodeRefresh(std::list<qor::cstring> const& paths, qor::cstring const& id)
{
    OS_LOG(TreeNodePublisherLogContext(), Os::Log::Debug,
           "EmitNodeRefresh number of paths " << static_cast<unsigned long>(paths.size()));
    if (!paths.empty() && !id.empty())
        emit nodeRefresh(Latin1(paths), Latin1(id));
}

void TreeNodePublisher::EmitMetadataCompleted(qor::cstring const& id)
{
    // No path belongs to this signal; the text logged here is the id.
    OS_LOG(TreeNodePublisherLogContext(), Os::Log::Debug, "EmitMetadataCompleted path " << id.c_str());
    if (!id.empty())
        emit metadataCompleted(Latin1(id));
}

} // namespace GearBox
