#pragma once

// What a program knows of its own node: what it is, which never changes
// while it runs, and the settings it keeps for itself, which a console may
// edit through the show. Interim: the members the show's start-up and its
// node transponders use; the rest comes with the network-node model.

#include "lightinglayer/lumadex/misc/lumadex_node_class_id.h"
#include "system/application/gutapplication.h"
#include "system/comm/object/comm_object.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/store/comm_object_file.h"
#include "system/qorlib/ptr.h"
#include "system/qorlib/software_id.h"
#include "system/qorlib/string.h"
#include "system/xtti/glue.h"

#include <atomic>
#include <cstdint>

namespace Lumadex {

// What a program is: its software, the node class it runs as, its
// application instance and the machine's product.
class ConstantNodeData : public Comm::Object {
public:
    static constexpr xtti::type_code TypeCode = 296;

    ConstantNodeData() = default;
    // The running software's version and this machine's product.
    ConstantNodeData(LogicalNodeClassId nodeClass, unsigned int appInstance);

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    software_id const& GetSoftwareId() const { return m_softwareId; }
    LogicalNodeClassId GetLogicalNodeClassId() const { return m_logicalNodeClassId; }
    unsigned int GetAppInstance() const { return m_appInstance; }
    unsigned int GetProductId() const { return m_productId; }

    bool operator==(ConstantNodeData const& other) const;
    bool operator!=(ConstantNodeData const& other) const { return !(*this == other); }

    software_id m_softwareId;
    LogicalNodeClassId m_logicalNodeClassId;
    unsigned int m_appInstance = 0;
    unsigned int m_productId = 0;

    static xtti::member_map const member_list;
};

// The settings a node keeps in its own settings file, which is its owner's
// alone. The PIN is a secret: no log line or data tree shows it.
// It travels in clear in the replicated physical node all the same, since
// the consoles that unlock a node's front panel read it there.
class PersistentNodeData : public Comm::Object {
public:
    static constexpr xtti::type_code TypeCode = 295;
    static constexpr std::uint16_t DefaultPort = 6600;

    PersistentNodeData() { SetToDefaults(); }

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    // Everything but the notes.
    void SetToDefaults();
    // This node's setting of the PIN that new and reset settings start with,
    // the factory's unless the host program gives another. False, leaving it
    // as it was, above 9999: the panel's unlock dialog types four digits.
    static bool SetDefaultPin(std::uint16_t pin);
    static std::uint16_t GetDefaultPin();
    // The two last start flags take no part.
    bool operator==(PersistentNodeData const& other) const;
    bool operator!=(PersistentNodeData const& other) const { return !(*this == other); }
    // Every member, as the settings file must hold them.
    bool IsSameAs(PersistentNodeData const& other) const
    {
        return *this == other && startOb == other.startOb && startVob == other.startVob;
    }

    unsigned int userNum = 1;
    std::uint16_t portNum = DefaultPort;
    unsigned int backlightTimeout = 300;
    bool watchdogOn = true;
    std::uint16_t pin = GetDefaultPin();
    bool isLocked = false;
    qor::gstring notes1;
    qor::gstring notes2;
    bool startServer = true;
    bool startOb = true;
    bool startVob = false;

    static xtti::member_map const member_list;

private:
    static std::atomic<std::uint16_t> s_defaultPin;
};

} // namespace Lumadex

// The process's own node, set by the program before it joins a show and
// changed afterwards only on its main thread.
namespace Node {

extern qor::ptr<Lumadex::ConstantNodeData> constantData;
extern Comm::ObjectRef<Lumadex::PersistentNodeData> persistentData;
// Where and how the program writes its settings record.
extern Comm::ObjectFile persistentDataFile;

void UpdateMyRunStatus(Gut::RunState state);

} // namespace Node

XTTI_DECLARE(Lumadex::ConstantNodeData);
XTTI_DECLARE(Lumadex::PersistentNodeData);
