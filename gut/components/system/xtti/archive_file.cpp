/*
 * Puts the archive version at the head of a file and reads it back, as a tag in binary or an
 * attribute in text. The open calls set the flag that picks the form, so they must come before the
 * header calls, with the writer's m_version set in between.
 */
#include "system/xtti/archive_file.h"

#include "system/qorlib/text.h"

namespace xtti {

namespace {

// Readers do not check it; it marks the element as this system's archive.
constexpr wchar_t archive_namespace[] = L"urn:gut:comm_archive";

bool known_version(std::uint32_t v)
{
    return v >= first_archive_version && v <= last_archive_version;
}

} // namespace

void xtti_file_ostream::open(wchar_t const* path, bool text_file)
{
    text = text_file;
    qor::file_ostream::open(path, text_file, true);
}

void xtti_file_ostream::WriteHeader()
{
    // A negative m_version wraps to a huge unsigned number, -1 to 4294967295, and so fails the
    // range check below.
    std::uint32_t const version = static_cast<std::uint32_t>(m_version);
    if (text) {
        save_element_start("comm_archive");
        save_attribute(L"xmlns", archive_namespace);
        save_attribute(L"archive_version", unsigned(version));
        save_attribute_end();
    } else {
        save_tag(qor::tag_version, version);
    }
    if (!known_version(version))
        setofail((qor::text_base<wchar_t>(L"unrecognised Ambrel file version %1") % version).c_str());
}

bool xtti_file_istream::open(wchar_t const* path)
{
    text = qor::file_istream::open(path);
    return text;
}

std::uint32_t xtti_file_istream::ReadHeader()
{
    // Starts outside the accepted range, so a version the load leaves untouched is rejected below.
    unsigned version = 0xFFFFFFFF;
    if (text) {
        load_element_start();
        load_attribute(L"archive_version", version);
        load_attribute_end();
    } else {
        load_tag(qor::tag_version, version);
    }
    if (version == 11)
        version = 10;
    m_version = static_cast<int32_t>(version);
    if (!known_version(version))
        setifail(L"Invalid XTTI version");
    return version;
}

} // namespace xtti
