/*
 * Holds what is known of a media server's libraries as plain values: one record per library, and a
 * list that copies records in. Setters store what they are given without checking it and getters
 * hand it back, except that the major and minor version are worked out from the one stored version
 * at each call. Fill a record before adding it: the list keeps its own copy and gives out const
 * access only, so later changes to the caller's record don't reach it.
 */
#pragma once

#include "gearbox/entity/msex_version.h"
#include "system/qorlib/string.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GearBox {

// One library (a folder) of a media server.
class MediaLibrary {
public:
    MediaLibrary() = default;
    MediaLibrary(MediaLibrary const&) = default;
    MediaLibrary& operator=(MediaLibrary const&) = default;
    virtual ~MediaLibrary();

    virtual qor::gstring const& GetName() const { return m_name; }
    virtual void SetName(qor::gstring const& value) { m_name = value; }
    virtual void SetVersion(unsigned int value) { m_version = value; }
    virtual unsigned int GetVersion() const { return m_version; }
    // Takes the second-lowest byte, so 0x0102 gives 1 here and 2 from GetMinorVersion. Higher bits
    // are dropped from both: 0x1FFFF gives 255 and 255, while GetVersion still returns the whole
    // value.
    virtual unsigned int GetMajorVersion() const { return MsexMajor(m_version); }
    virtual unsigned int GetMinorVersion() const { return MsexMinor(m_version); }
    virtual qor::cstring const& GetUrl() const { return m_url; }
    virtual void SetUrl(qor::cstring const& value) { m_url = value; }
    // Both overloads write the same m_url, so the later call wins.
    virtual void SetUrl(std::string const& value) { m_url = value; }
    virtual void SetImageHash(std::string const& value) { m_imageHash = value; }
    virtual qor::cstring const& GetImageHash() const { return m_imageHash; }
    virtual unsigned int GetLibraryType() const { return m_libraryType; }
    virtual void SetLibraryType(unsigned int value) { m_libraryType = value; }
    virtual unsigned int GetNumber() const { return m_number; }
    virtual void SetNumber(unsigned int value) { m_number = value; }
    virtual unsigned int GetDmxRangeMin() const { return m_dmxRangeMin; }
    virtual void SetDmxRangeMin(unsigned int value) { m_dmxRangeMin = value; }
    virtual unsigned int GetDmxRangeMax() const { return m_dmxRangeMax; }
    virtual void SetDmxRangeMax(unsigned int value) { m_dmxRangeMax = value; }
    virtual unsigned int GetSubLibraryCount() const { return m_subLibraryCount; }
    virtual void SetSubLibraryCount(unsigned int value) { m_subLibraryCount = value; }
    virtual unsigned int GetSubElementCount() const { return m_subElementCount; }
    virtual void SetSubElementCount(unsigned int value) { m_subElementCount = value; }

    // The MSEX library-update flags of a library-updated notice; 0 otherwise.
    std::uint16_t m_updateFlags = 0;

private:
    std::uint32_t m_version = 0;
    std::uint32_t m_libraryType = 0;
    // CITP: the library id packed into one number; HTTP: the folder number.
    std::uint32_t m_number = 0;
    std::uint32_t m_dmxRangeMin = 0;
    std::uint32_t m_dmxRangeMax = 0;
    std::uint32_t m_subLibraryCount = 0;
    std::uint32_t m_subElementCount = 0;
    qor::gstring m_name;
    qor::cstring m_url;
    qor::cstring m_imageHash;
};

// A server's libraries in the order added; the same number may come twice.
class MediaLibraries {
public:
    MediaLibraries() = default;
    MediaLibraries(MediaLibraries const&) = default;
    MediaLibraries& operator=(MediaLibraries const&) = default;
    virtual ~MediaLibraries();

    // This refers to the live vector. AddLibrary may reallocate it, so references and iterators to
    // entries must not be kept across an addition.
    virtual std::vector<MediaLibrary> const& GetLibraries() const { return m_libraries; }
    virtual void AddLibrary(MediaLibrary const& library) { m_libraries.push_back(library); }

private:
    std::vector<MediaLibrary> m_libraries;
};

} // namespace GearBox
