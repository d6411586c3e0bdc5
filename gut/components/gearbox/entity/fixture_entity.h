/*
 * Holds the description of one media server as independent values that are set and read one at a
 * time. Setters store what they are given without checking it or touching another member, so
 * keeping related values consistent is up to the caller. Text getters hand out references to the
 * members themselves, which ties what they return to the life of the entity. There is no locking,
 * so use from several threads needs outside synchronisation.
 */
#pragma once

#include "system/qorlib/string.h"

#include <cstdint>

namespace GearBox {

// One media server as an adapter describes it to the protocol manager, and
// the carrier of a CITP fixture patch notice. A plain value: every member
// is 0 or empty until an adapter sets it.
class FixtureEntity {
public:
    // With the underlying type fixed, a cast from any 32-bit integer is well defined even when no
    // enumerator matches. A switch over a value that came from a number therefore needs a default
    // branch.
    enum MediaServerProtocol : std::int32_t {
        None = 0,
        Citp = 1,
        // The Kestrine media servers, reached over HTTP.
        Kestrine = 2,
    };

    FixtureEntity() = default;
    // Declaring the copy operations and the destructor keeps the compiler from adding move
    // operations, so std::move on an entity still copies every member.
    FixtureEntity(FixtureEntity const&) = default;
    FixtureEntity& operator=(FixtureEntity const&) = default;
    // Virtual, so that deleting a derived entity through a pointer to this class runs the derived
    // destructor.
    virtual ~FixtureEntity();

    // The parameter is 16 bits wide and a larger argument is reduced modulo 65536 before it gets
    // here: 65537 arrives as 1.
    virtual void SetFixtureIdentifier(std::uint16_t value) { m_fixtureIdentifier = value; }
    virtual std::uint16_t GetFixtureIdentifier() const { return m_fixtureIdentifier; }
    virtual std::uint16_t GetProtocolMajorVersion() const { return m_protocolMajorVersion; }
    virtual void SetProtocolMajorVersion(std::uint16_t value) { m_protocolMajorVersion = value; }
    virtual std::uint16_t GetProtocolMinorVersion() const { return m_protocolMinorVersion; }
    virtual void SetProtocolMinorVersion(std::uint16_t value) { m_protocolMinorVersion = value; }
    virtual std::uint16_t GetProductVersionMajor() const { return m_productVersionMajor; }
    virtual void SetProductVersionMajor(std::uint16_t value) { m_productVersionMajor = value; }
    virtual std::uint16_t GetProductVersionMinor() const { return m_productVersionMinor; }
    virtual void SetProductVersionMinor(std::uint16_t value) { m_productVersionMinor = value; }
    virtual std::uint16_t GetProductVersionBugfix() const { return m_productVersionBugfix; }
    virtual void SetProductVersionBugfix(std::uint16_t value) { m_productVersionBugfix = value; }
    // A reference into this entity: a later SetType shows through it, and it dangles once the
    // entity is gone. Copy the text to keep it longer; the same goes for the other text getters.
    virtual qor::cstring const& GetType() const { return m_type; }
    virtual void SetType(qor::cstring const& value) { m_type = value; }
    virtual qor::cstring const& GetName() const { return m_name; }
    virtual void SetName(qor::cstring const& value) { m_name = value; }
    virtual qor::cstring const& GetState() const { return m_state; }
    virtual void SetState(qor::cstring const& value) { m_state = value; }
    virtual qor::cstring const& GetTcpIpAddress() const { return m_tcpIpAddress; }
    virtual void SetTcpIpAddress(qor::cstring const& value) { m_tcpIpAddress = value; }
    virtual qor::cstring const& GetAutoPatchInfo() const { return m_autoPatchInfo; }
    virtual void SetAutoPatchInfo(qor::cstring const& value) { m_autoPatchInfo = value; }
    virtual void SetFixtureMake(qor::cstring const& value) { m_fixtureMake = value; }
    virtual qor::cstring const& GetFixtureMake() const { return m_fixtureMake; }
    virtual void SetFixtureName(qor::cstring const& value) { m_fixtureName = value; }
    virtual qor::cstring const& GetFixtureName() const { return m_fixtureName; }
    virtual void SetUuid(qor::cstring const& value) { m_uuid = value; }
    virtual qor::cstring const& GetUuid() const { return m_uuid; }
    virtual void SetProductName(qor::gstring const& value) { m_productName = value; }
    virtual qor::gstring const& GetProductName() const { return m_productName; }
    // Changes the protocol value alone; addresses, versions and identifiers set for an earlier
    // protocol stay as they were.
    virtual void SetProtocol(MediaServerProtocol value) { m_protocol = value; }
    virtual MediaServerProtocol GetProtocol() const { return m_protocol; }
    virtual void SetRX5kId(qor::cstring const& value) { m_rx5kId = value; }
    virtual qor::cstring const& GetRX5kId() const { return m_rx5kId; }
    virtual void SetParentCloudObjectId(qor::cstring const& value) { m_parentCloudObjectId = value; }
    virtual qor::cstring const& GetParentCloudObjectId() const { return m_parentCloudObjectId; }

private:
    std::uint16_t m_fixtureIdentifier = 0;
    std::uint16_t m_productVersionMajor = 0;
    std::uint16_t m_productVersionMinor = 0;
    std::uint16_t m_productVersionBugfix = 0;
    std::uint16_t m_protocolMajorVersion = 0;
    std::uint16_t m_protocolMinorVersion = 0;
    // None until set, so an entity whose adapter never names a protocol can be told from a CITP
    // one.
    MediaServerProtocol m_protocol = None;
    qor::cstring m_type;
    qor::cstring m_name;
    qor::cstring m_state;
    // For an HTTP server its key: host, ":", port.
    qor::cstring m_tcpIpAddress;
    qor::cstring m_fixtureMake;
    qor::cstring m_fixtureName;
    qor::cstring m_uuid;
    // The DMX-processor node that owns the server's objects.
    qor::cstring m_rx5kId;
    // The protocol-specific object's id text, for the plain object beside it.
    qor::cstring m_parentCloudObjectId;
    qor::gstring m_productName;
    // JSON text of the auto-patch map; the adapters write "{ }" for none.
    qor::cstring m_autoPatchInfo;
};

} // namespace GearBox
