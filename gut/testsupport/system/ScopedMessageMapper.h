#pragma once

// Header-only: include from tests that link libsystem.

#include "system/keyinput/messagemapper.h"
#include "system/os/osmutex.h"
#include "testsupport/system/UniqueName.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace testsupport {

// Connects the message mapper to a panel-settings segment of the calling
// test alone, so that test programs running side by side never share the
// machine's block, and removes the segment, its key file and its lock when
// the scope ends.
class ScopedMessageMapper {
public:
    ScopedMessageMapper() : m_name(UniqueName("gut_test_messagemapper"))
    {
        EXPECT_EQ(MessageMapper::data, nullptr) << "the message mapper was connected before the test's segment";
        m_connected = MessageMapper::Connect(WideName().c_str());
    }
    ~ScopedMessageMapper()
    {
        MessageMapper::Disconnect();
        ::unlink(("/tmp/gutshm_" + std::to_string(::getuid()) + "_" + m_name).c_str());
        Os::Mutex::Unlink((m_name + "_sharedmemory_mutex").c_str());
    }
    ScopedMessageMapper(ScopedMessageMapper const&) = delete;
    ScopedMessageMapper& operator=(ScopedMessageMapper const&) = delete;

    bool IsConnected() const { return m_connected; }
    std::wstring WideName() const { return std::wstring(m_name.begin(), m_name.end()); }

private:
    std::string m_name;
    bool m_connected = false;
};

} // namespace testsupport
