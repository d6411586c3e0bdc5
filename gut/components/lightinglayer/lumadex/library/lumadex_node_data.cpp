#include "lightinglayer/lumadex/library/lumadex_node_data.h"

#include "system/os/osplatform.h"

namespace Lumadex {

ConstantNodeData::ConstantNodeData(LogicalNodeClassId nodeClass, unsigned int appInstance)
    : m_softwareId(GutApplication::Get()->GetSoftwareVersion()), m_logicalNodeClassId(nodeClass),
      m_appInstance(appInstance), m_productId(static_cast<unsigned int>(Os::Platform().GetQorProductType()))
{}

bool ConstantNodeData::operator==(ConstantNodeData const& other) const
{
    return m_softwareId == other.m_softwareId && m_logicalNodeClassId == other.m_logicalNodeClassId &&
           m_appInstance == other.m_appInstance && m_productId == other.m_productId;
}

std::atomic<std::uint16_t> PersistentNodeData::s_defaultPin{5806};

bool PersistentNodeData::SetDefaultPin(std::uint16_t pin)
{
    if (pin > 9999)
        return false;
    s_defaultPin.store(pin);
    return true;
}

std::uint16_t PersistentNodeData::GetDefaultPin()
{
    return s_defaultPin.load();
}

void PersistentNodeData::SetToDefaults()
{
    userNum = 1;
    portNum = DefaultPort;
    backlightTimeout = 300;
    watchdogOn = true;
    pin = GetDefaultPin();
    isLocked = false;
    startServer = true;
    startOb = true;
    startVob = false;
}

bool PersistentNodeData::operator==(PersistentNodeData const& other) const
{
    return userNum == other.userNum && portNum == other.portNum && backlightTimeout == other.backlightTimeout &&
           watchdogOn == other.watchdogOn && pin == other.pin && isLocked == other.isLocked && notes1 == other.notes1 &&
           notes2 == other.notes2 && startServer == other.startServer;
}

} // namespace Lumadex

namespace Node {

qor::ptr<Lumadex::ConstantNodeData> constantData;
Comm::ObjectRef<Lumadex::PersistentNodeData> persistentData;
Comm::ObjectFile persistentDataFile{qor::gstring()};

void UpdateMyRunStatus(Gut::RunState state)
{
    if (GutApplication* application = GutApplication::Get())
        application->SetRunState(state);
}

} // namespace Node

using Lumadex::ConstantNodeData;
using Lumadex::PersistentNodeData;

xtti::member_map const ConstantNodeData::member_list =
    XTTI_MEMBERS(ConstantNodeData, XTTI_MEMBER(m_softwareId, 773, 271), XTTI_MEMBER(m_logicalNodeClassId, 293, 273),
                 XTTI_MEMBER(m_appInstance, 22, 274), XTTI_MEMBER(m_productId, 22, 2792),
                 XTTI_BASE(Comm::Object, 54, 275, L"Comm::Object"));
xtti::member_map const PersistentNodeData::member_list = XTTI_MEMBERS(
    PersistentNodeData, XTTI_MEMBER(userNum, 290, 265), XTTI_MEMBER(portNum, 166, 268),
    XTTI_MEMBER(backlightTimeout, 22, 1076), XTTI_MEMBER(watchdogOn, 18, 1232),
    XTTI_MEMBER_X(pin, 20, 1546, xtti::member_no_field, 0), XTTI_MEMBER(isLocked, 18, 1547),
    XTTI_MEMBER(notes1, 27, 266), XTTI_MEMBER(notes2, 27, 267), XTTI_MEMBER(startServer, 18, 2191),
    XTTI_MEMBER(startOb, 18, 2758), XTTI_MEMBER(startVob, 18, 3120), XTTI_BASE(Comm::Object, 54, 269, L"Comm::Object"));

XTTI_CLASS(Lumadex_ConstantNodeData, ConstantNodeData, 296, "ConstantNodeData", ConstantNodeData::member_list, heap);
XTTI_CLASS(Lumadex_PersistentNodeData, PersistentNodeData, 295, "PersistentNodeData", PersistentNodeData::member_list,
           heap);
