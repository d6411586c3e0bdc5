#pragma once

#include "gearbox/model/tree_node.h"

#include "cloud/cloud_object.h"

#include "system/qorlib/string.h"

#include <cstdint>
#include <vector>

namespace GearBox {

// One tree value in transit: the path from the object's root, the type the
// receiver gives the node and the value as narrow text.
struct TreeNodeValueContainer {
    qor::cstring m_keyPath;
    ValueTypes m_valueType = Undefined;
    qor::cstring m_value;

    bool operator==(TreeNodeValueContainer const&) const = default;
};

// What a receiver takes of a path from a peer: a longer one is refused.
inline constexpr std::size_t MaxReceivedPathBytes = 1024;
inline constexpr std::size_t MaxReceivedPathSegments = 32;
bool IsReceivablePath(qor::cstring const& path);

// The changes of a media-server object between nodes. A message made for
// sending is whole; one made by its factory is whole only once its Read
// took every member from a good stream and its paths are receivable, and a
// receiver drops it otherwise.
class ObjectMessage : public cloud::Message {
public:
    bool IsWhole() const { return m_whole; }

protected:
    ObjectMessage(std::int32_t id, cloud::Cloud* owner, bool whole) : cloud::Message(id, owner), m_whole(whole) {}

    bool m_whole;
};

class SetNodeValueMsg : public ObjectMessage {
public:
    static constexpr std::int32_t Id = 256;

    explicit SetNodeValueMsg(cloud::Cloud* owner) : ObjectMessage(Id, owner, false) {}
    SetNodeValueMsg(cloud::Cloud* owner, TreeNodeValueContainer value)
        : ObjectMessage(Id, owner, true), m_value(std::move(value))
    {}

    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;

    TreeNodeValueContainer m_value;
};

class SetNodeValueListMsg : public ObjectMessage {
public:
    static constexpr std::int32_t Id = 257;

    explicit SetNodeValueListMsg(cloud::Cloud* owner) : ObjectMessage(Id, owner, false) {}
    SetNodeValueListMsg(cloud::Cloud* owner, std::vector<TreeNodeValueContainer> values)
        : ObjectMessage(Id, owner, true), m_values(std::move(values))
    {}

    // All the entries or, with the message not whole, none.
    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;

    std::vector<TreeNodeValueContainer> m_values;
};

class RemoveNodeMsg : public ObjectMessage {
public:
    static constexpr std::int32_t Id = 258;

    explicit RemoveNodeMsg(cloud::Cloud* owner) : ObjectMessage(Id, owner, false) {}
    RemoveNodeMsg(cloud::Cloud* owner, qor::cstring path) : ObjectMessage(Id, owner, true), m_name(std::move(path)) {}

    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;

    qor::cstring m_name;
};

class SetNameMsg : public ObjectMessage {
public:
    static constexpr std::int32_t Id = 259;

    explicit SetNameMsg(cloud::Cloud* owner) : ObjectMessage(Id, owner, false) {}
    SetNameMsg(cloud::Cloud* owner, qor::gstring name) : ObjectMessage(Id, owner, true), m_name(std::move(name)) {}

    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;

    qor::gstring m_name;
};

class RefreshNodeMsg : public ObjectMessage {
public:
    static constexpr std::int32_t Id = 260;

    explicit RefreshNodeMsg(cloud::Cloud* owner) : ObjectMessage(Id, owner, false) {}
    RefreshNodeMsg(cloud::Cloud* owner, qor::cstring path) : ObjectMessage(Id, owner, true), m_value(std::move(path)) {}

    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;

    qor::cstring m_value;
};

} // namespace GearBox
