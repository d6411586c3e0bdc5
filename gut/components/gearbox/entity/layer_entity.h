/*
 * Carries the playback state of media server layers: one class describes a single layer, the other
 * collects such descriptions into a map sorted by number. A layer is filled through its setters
 * and then copied into the collection, so later changes to the filled object don't reach the
 * stored copy. Values are kept as given, and version parts are worked out on reading.
 */
#pragma once

#include "gearbox/entity/msex_version.h"
#include "system/qorlib/string.h"

#include <cstdint>
#include <map>
#include <vector>

namespace GearBox {

// One layer of a media server and what plays on it.
class LayerEntity {
public:
    LayerEntity() = default;
    LayerEntity(LayerEntity const&) = default;
    LayerEntity& operator=(LayerEntity const&) = default;
    virtual ~LayerEntity();

    virtual unsigned int GetVersion() const { return m_version; }
    // Derived from the packed version at each call, so the parts can't drift from it; SetVersion
    // is the way to change them.
    virtual unsigned int GetMajorVersion() const { return MsexMajor(m_version); }
    virtual unsigned int GetMinorVersion() const { return MsexMinor(m_version); }
    virtual void SetVersion(unsigned int value) { m_version = value; }
    virtual std::vector<qor::cstring> const& GetLayerInformation() const { return m_layerInformation; }
    virtual void SetLayerInformation(std::vector<qor::cstring> const& value) { m_layerInformation = value; }
    virtual unsigned int GetLayerNumber() const { return m_layerNumber; }
    virtual void SetLayerNumber(unsigned int value) { m_layerNumber = value; }
    virtual unsigned int GetLayerStatusFlags() const { return m_layerStatusFlags; }
    virtual void SetLayerStatusFlags(unsigned int value) { m_layerStatusFlags = value; }
    // Is 0 until set, so a caller that turns frames into seconds must test it before dividing.
    // With 25 here, position 50 is 2 seconds in.
    virtual unsigned int GetMediaFps() const { return m_mediaFps; }
    virtual void SetMediaFps(unsigned int value) { m_mediaFps = value; }
    virtual unsigned int GetMediaLength() const { return m_mediaLength; }
    virtual void SetMediaLength(unsigned int value) { m_mediaLength = value; }
    // The number pair and the id pair share one member.
    virtual unsigned int GetMediaLibraryNumber() const { return m_mediaLibrary; }
    // Overwrites whatever SetMediaLibraryId stored, and the other way round: after number 3 and
    // then id 9, both getters return 9.
    virtual void SetMediaLibraryNumber(unsigned int value) { m_mediaLibrary = value; }
    virtual unsigned int GetMediaLibraryId() const { return m_mediaLibrary; }
    virtual void SetMediaLibraryId(unsigned int value) { m_mediaLibrary = value; }
    virtual unsigned int GetMediaLibraryType() const { return m_mediaLibraryType; }
    virtual void SetMediaLibraryType(unsigned int value) { m_mediaLibraryType = value; }
    virtual qor::gstring const& GetMediaName() const { return m_mediaName; }
    virtual void SetMediaName(qor::gstring const& value) { m_mediaName = value; }
    virtual unsigned int GetMediaNumber() const { return m_mediaNumber; }
    virtual void SetMediaNumber(unsigned int value) { m_mediaNumber = value; }
    virtual unsigned int GetMediaPosition() const { return m_mediaPosition; }
    // Not compared with the media length, so a position past the end is stored as it comes.
    virtual void SetMediaPosition(unsigned int value) { m_mediaPosition = value; }
    virtual unsigned int GetPhysicalOutput() const { return m_physicalOutput; }
    virtual void SetPhysicalOutput(unsigned int value) { m_physicalOutput = value; }

private:
    std::uint32_t m_version = 0;
    std::uint32_t m_layerNumber = 0;
    std::uint32_t m_physicalOutput = 0;
    std::uint32_t m_mediaLibrary = 0;
    std::uint32_t m_mediaLibraryType = 0;
    std::uint32_t m_mediaNumber = 0;
    // In frames.
    std::uint32_t m_mediaPosition = 0;
    std::uint32_t m_mediaLength = 0;
    std::uint32_t m_mediaFps = 0;
    std::uint32_t m_layerStatusFlags = 0;
    qor::gstring m_mediaName;
    // The layers' DMX-source texts of the server information, one a layer.
    std::vector<qor::cstring> m_layerInformation;
};

// The layers of a server by layer number, ascending; the first layer added
// under a number stays.
class LayerStatusEntity {
public:
    LayerStatusEntity() = default;
    LayerStatusEntity(LayerStatusEntity const&) = default;
    LayerStatusEntity& operator=(LayerStatusEntity const&) = default;
    virtual ~LayerStatusEntity();

    // The key is the number passed in; it isn't compared with the layer's own GetLayerNumber.
    // After adding layer A and then layer B under 2, the map still holds A, and the caller isn't
    // told that B was dropped.
    virtual void AddLayer(unsigned int number, LayerEntity const& layer) { m_layers.emplace(number, layer); }
    // The live map, not a snapshot: layers added later appear in it, and it lasts only as long as
    // this entity.
    virtual std::map<unsigned int, LayerEntity> const& GetLayerStatusMap() const { return m_layers; }

private:
    std::map<unsigned int, LayerEntity> m_layers;
};

} // namespace GearBox
