#pragma once

// Header-only: include from tests that link libsystem.

#include "system/xtti/archive.h"
#include "system/xtti/archive_file.h"
#include "system/xtti/archive_text.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace testsupport {

// A registered object written to an archive file, binary or text, under its
// own type code as a T, and what a reader of the file makes of it: the
// object read back, or null.
template <class T>
std::unique_ptr<T> ArchiveRoundTrip(TempDir const& dir, T const& object, bool text)
{
    std::string const path = dir / (text ? "round_trip.xml" : "round_trip.z3");
    std::wstring const wide(path.begin(), path.end());
    {
        xtti::xtti_file_ostream out;
        out.open(wide.c_str(), text);
        out.m_version = xtti::current_version;
        out.WriteHeader();
        if (text)
            xtti::save_object_text(out, &object, object.GetTypeCode_private(), T::TypeCode);
        else
            xtti::save_object(out, &object, object.GetTypeCode_private(), T::TypeCode);
        if (text)
            out.save_element_end("comm_archive");
        EXPECT_TRUE(out.ogood());
        EXPECT_TRUE(out.close());
    }
    xtti::xtti_file_istream in;
    // open() tells whether the file is text.
    in.open(wide.c_str());
    in.ReadHeader();
    std::unique_ptr<T> back(
        static_cast<T*>(text ? xtti::load_object_text(in, T::TypeCode) : xtti::load_object(in, T::TypeCode)));
    EXPECT_TRUE(in.igood());
    return back;
}

} // namespace testsupport

namespace testsupport {

// Whether Debian's xmllint takes the file as well-formed XML; true where it
// is not installed.
inline bool XmlLintAccepts(std::string const& path)
{
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0)
        return true;
    return std::system(("xmllint --noout '" + path + "'").c_str()) == 0;
}

} // namespace testsupport
