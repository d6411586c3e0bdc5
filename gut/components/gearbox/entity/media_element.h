/*
 * Describes the contents of a media server library. Three element classes hold the values of a
 * single entry, and a container keeps one sorted map for each of these classes, filled through
 * overloads that pick the map by the argument's type. Elements are copied in and the maps are
 * handed out read-only, so an element has to be complete before it is added. Nothing checks that
 * the library's type matches the kind of elements put into it.
 */
#pragma once

#include "gearbox/entity/msex_version.h"
#include "system/qorlib/string.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace GearBox {

// One media clip or picture of a library.
class MediaElement {
public:
    MediaElement() = default;
    // As the copy operations and destructor are declared, no move operations are generated:
    // returning or storing an element may copy its texts, which counts for large libraries.
    MediaElement(MediaElement const&) = default;
    MediaElement& operator=(MediaElement const&) = default;
    virtual ~MediaElement();

    virtual void SetVersion(unsigned int value) { m_version = value; }
    virtual unsigned int GetVersion() const { return m_version; }
    // Computed from the packed version on each call and never stored apart from it.
    virtual unsigned int GetMajorVersion() const { return MsexMajor(m_version); }
    virtual unsigned int GetMinorVersion() const { return MsexMinor(m_version); }
    virtual unsigned int GetDmxRangeMax() const { return m_dmxRangeMax; }
    // The two ends are set separately and not ordered here, so a maximum below the minimum is kept
    // as given.
    virtual void SetDmxRangeMax(unsigned int value) { m_dmxRangeMax = value; }
    virtual unsigned int GetDmxRangeMin() const { return m_dmxRangeMin; }
    virtual void SetDmxRangeMin(unsigned int value) { m_dmxRangeMin = value; }
    virtual unsigned int GetFps() const { return m_fps; }
    // Stays 0 when no rate was set; test for that before dividing the length by it. A length of
    // 250 at 25 frames a second runs 10 seconds.
    virtual void SetFps(unsigned int value) { m_fps = value; }
    virtual unsigned int GetHeight() const { return m_height; }
    virtual void SetHeight(unsigned int value) { m_height = value; }
    virtual unsigned int GetLength() const { return m_length; }
    virtual void SetLength(unsigned int value) { m_length = value; }
    virtual std::uint64_t GetMediaVersionTimestamp() const { return m_mediaVersionTimestamp; }
    virtual void SetMediaVersionTimestamp(std::uint64_t value) { m_mediaVersionTimestamp = value; }
    virtual qor::gstring const& GetName() const { return m_name; }
    virtual void SetName(qor::gstring const& value) { m_name = value; }
    virtual unsigned int GetNumber() const { return m_number; }
    // This is the element's own record of its number. The container files an element under the
    // number passed to AddElement, so the caller has to give both the same value.
    virtual void SetNumber(unsigned int value) { m_number = value; }
    virtual unsigned int GetSerialNumber() const { return m_serialNumber; }
    virtual void SetSerialNumber(unsigned int value) { m_serialNumber = value; }
    virtual unsigned int GetWidth() const { return m_width; }
    virtual void SetWidth(unsigned int value) { m_width = value; }
    virtual unsigned int GetLibraryId() const { return m_libraryId; }
    virtual void SetLibraryId(unsigned int value) { m_libraryId = value; }
    virtual unsigned int GetLibraryType() const { return m_libraryType; }
    virtual void SetLibraryType(unsigned int value) { m_libraryType = value; }
    virtual qor::cstring const& GetUrl() const { return m_url; }
    virtual void SetUrl(qor::cstring const& value) { m_url = value; }
    // Takes standard strings too, stored as the same qor text; whichever overload ran last decides
    // what GetUrl returns.
    virtual void SetUrl(std::string const& value) { m_url = value; }
    // Accepts a standard string while the getter returns qor text, so the conversion happens once,
    // on storing.
    virtual void SetImageHash(std::string const& value) { m_imageHash = value; }
    virtual qor::cstring const& GetImageHash() const { return m_imageHash; }

private:
    std::uint32_t m_version = 0;
    std::uint32_t m_serialNumber = 0;
    std::uint32_t m_number = 0;
    std::uint32_t m_dmxRangeMin = 0;
    std::uint32_t m_dmxRangeMax = 0;
    qor::gstring m_name;
    std::uint64_t m_mediaVersionTimestamp = 0;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    // In frames.
    std::uint32_t m_length = 0;
    std::uint32_t m_fps = 0;
    // Where the reply names them (thumbnail replies); 0 in element lists.
    std::uint32_t m_libraryId = 0;
    std::uint32_t m_libraryType = 0;
    qor::cstring m_url;
    qor::cstring m_imageHash;
};

// One effect of an effects library, with its parameter names in the
// server's order.
class EffectElement {
public:
    EffectElement() = default;
    EffectElement(EffectElement const&) = default;
    EffectElement& operator=(EffectElement const&) = default;
    virtual ~EffectElement();

    virtual unsigned int GetDmxRangeMax() const { return m_dmxRangeMax; }
    virtual void SetDmxRangeMax(unsigned int value) { m_dmxRangeMax = value; }
    virtual unsigned int GetDmxRangeMin() const { return m_dmxRangeMin; }
    virtual void SetDmxRangeMin(unsigned int value) { m_dmxRangeMin = value; }
    virtual std::vector<qor::gstring> const& GetEffectParameters() const { return m_effectParameters; }
    // Replaces the whole list rather than appending to it. A parameter is known by its position
    // alone, so sorting or skipping entries would attach names to the wrong parameters.
    virtual void SetEffectParameters(std::vector<qor::gstring> const& value) { m_effectParameters = value; }
    virtual qor::gstring const& GetName() const { return m_name; }
    virtual void SetName(qor::gstring const& value) { m_name = value; }
    virtual unsigned int GetNumber() const { return m_number; }
    virtual void SetNumber(unsigned int value) { m_number = value; }
    virtual unsigned int GetSerialNumber() const { return m_serialNumber; }
    virtual void SetSerialNumber(unsigned int value) { m_serialNumber = value; }
    virtual qor::cstring const& GetUrl() const { return m_url; }
    virtual void SetUrl(qor::cstring const& value) { m_url = value; }
    virtual void SetUrl(std::string const& value) { m_url = value; }

private:
    // Unlike the other two element classes, an effect carries no timestamp, so a changed effect
    // can't be recognised by one.
    std::uint32_t m_number = 0;
    std::uint32_t m_serialNumber = 0;
    std::uint32_t m_dmxRangeMin = 0;
    std::uint32_t m_dmxRangeMax = 0;
    qor::gstring m_name;
    std::vector<qor::gstring> m_effectParameters;
    qor::cstring m_url;
};

// One element of a library of any other type.
class GenericElement {
public:
    GenericElement() = default;
    GenericElement(GenericElement const&) = default;
    GenericElement& operator=(GenericElement const&) = default;
    virtual ~GenericElement();

    virtual unsigned int GetDmxRangeMax() const { return m_dmxRangeMax; }
    virtual void SetDmxRangeMax(unsigned int value) { m_dmxRangeMax = value; }
    virtual unsigned int GetDmxRangeMin() const { return m_dmxRangeMin; }
    virtual void SetDmxRangeMin(unsigned int value) { m_dmxRangeMin = value; }
    virtual qor::gstring const& GetName() const { return m_name; }
    virtual void SetName(qor::gstring const& value) { m_name = value; }
    virtual unsigned int GetNumber() const { return m_number; }
    virtual void SetNumber(unsigned int value) { m_number = value; }
    virtual unsigned int GetSerialNumber() const { return m_serialNumber; }
    virtual void SetSerialNumber(unsigned int value) { m_serialNumber = value; }
    virtual std::uint64_t GetVersionTimestamp() const { return m_versionTimestamp; }
    // Kept in 64 bits and passed through as given; no unit is applied or converted here.
    virtual void SetVersionTimestamp(std::uint64_t value) { m_versionTimestamp = value; }
    virtual qor::cstring const& GetUrl() const { return m_url; }
    virtual void SetUrl(qor::cstring const& value) { m_url = value; }
    virtual void SetUrl(std::string const& value) { m_url = value; }

private:
    std::uint32_t m_number = 0;
    std::uint32_t m_serialNumber = 0;
    std::uint32_t m_dmxRangeMin = 0;
    std::uint32_t m_dmxRangeMax = 0;
    qor::gstring m_name;
    std::uint64_t m_versionTimestamp = 0;
    qor::cstring m_url;
};

// The elements of one library by element number, ascending. An element
// added under a number already present is dropped: the first one stays.
class MediaElements {
public:
    // Number and type have no setters, so a library's identity is fixed here, short of assigning
    // another library over it. With no default constructor, the class can't be created by
    // operator[] of a std::map; insert with emplace or look up with find or at.
    MediaElements(unsigned int libraryNumber, unsigned int libraryType)
        : m_libraryNumber(libraryNumber), m_libraryType(libraryType)
    {}
    MediaElements(MediaElements const&) = default;
    MediaElements& operator=(MediaElements const&) = default;
    virtual ~MediaElements();

    virtual unsigned int GetVersion() const { return m_version; }
    virtual unsigned int GetMajorVersion() const { return MsexMajor(m_version); }
    virtual unsigned int GetMinorVersion() const { return MsexMinor(m_version); }
    // The version belongs to the library as a whole: setting it doesn't reach the versions of the
    // elements inside.
    virtual void SetVersion(unsigned int value) { m_version = value; }
    virtual unsigned int GetLibraryNumber() const { return m_libraryNumber; }
    virtual unsigned int GetLibraryType() const { return m_libraryType; }
    // A reference to the live map, valid as long as this object. Looking up a missing number needs
    // find, since operator[] isn't available on a const map.
    virtual std::map<unsigned int, MediaElement> const& GetMediaElementMap() const { return m_media; }
    // With clip A under 5, adding clip B under 5 leaves A in place and returns without a sign. To
    // detect a duplicate, compare the map's size or look the number up first.
    virtual void AddElement(unsigned int number, MediaElement const& element) { m_media.emplace(number, element); }
    virtual std::map<unsigned int, EffectElement> const& GetEffectElementMap() const { return m_effects; }
    // Chosen by the element's static type, not by the library type: an effect lands here even in a
    // library constructed with the type of a clip library.
    virtual void AddElement(unsigned int number, EffectElement const& element) { m_effects.emplace(number, element); }
    virtual std::map<unsigned int, GenericElement> const& GetGenericElementMap() const { return m_generic; }
    virtual void AddElement(unsigned int number, GenericElement const& element) { m_generic.emplace(number, element); }

private:
    std::uint32_t m_version = 0;
    std::uint32_t m_libraryNumber;
    std::uint32_t m_libraryType;
    // The three maps number their elements independently, so 5 may exist in each at once; the
    // first-one-stays rule applies within a single map.
    std::map<unsigned int, MediaElement> m_media;
    std::map<unsigned int, EffectElement> m_effects;
    std::map<unsigned int, GenericElement> m_generic;
};

} // namespace GearBox
