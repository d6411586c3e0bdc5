#include "hardware/dravik/manager/WidgetReader.h"

#include "hardware/dravik/device/DravikLog.h"
#include "hardware/dravik/device/PanelDriver.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/thread_safety.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace Hardware {

std::map<qor::string<wchar_t>, std::unique_ptr<WidgetReader>> WidgetMapData::s_widgetThreadMap;
Os::RwLock WidgetMapData::s_widgetThreadMapLock(10);

namespace {

// How long a stop waits for the thread before it asks the driver again: the
// request may have come just before the thread entered its read.
constexpr unsigned int CancelRetryMs = 20;
// A reader still running after this long is worth a line.
constexpr unsigned int SlowStopMs = 1000;
// A read that returns no byte is repeated after this pause, so that a node
// that has hung up does not keep the thread spinning.
constexpr unsigned int EmptyReadPauseMs = 10;

#define READER_LOG(severity, message) OS_LOG(ManagerLogContext(), severity, message)

// Readers stopped from their own thread, waiting to be joined from another.
// A leaf: readers are joined outside it.
qor::checked_mutex s_retiredLock;
std::vector<std::unique_ptr<WidgetReader>> s_retired GUT_GUARDED_BY(s_retiredLock);

Os::Event& MadeEvent(Os::Event& event)
{
    event.Create(false, nullptr, false);
    return event;
}

} // namespace

WidgetReader::WidgetReader(WidgetMapData const& node) : m_node(node)
{
    MadeEvent(m_wake);
    MadeEvent(m_ended);
    m_thread = std::make_unique<Os::Thread>(&WidgetReader::Run, this, "Widget Reader", Os::Thread::PriorityDefault);
}

WidgetReader::~WidgetReader()
{
    if (m_thread)
        Stop();
}

bool WidgetReader::IsOwnThread() const
{
    return m_threadId.load() == Os::Thread::GetId();
}

void WidgetReader::RequestStop()
{
    m_stop.store(true);
    m_wake.Set();
}

void WidgetReader::Stop()
{
    RequestStop();
    bool asked = false;
    unsigned int waited = 0;
    do {
        // Only a thread that is in, or about to enter, its read needs the
        // driver; one that is delivering sees the stop before it reads again.
        if (m_state.load() == State::Reading) {
            if (!asked)
                m_node.Cancel();
            else
                PanelIoctl(m_node.GetHandle(), PanelRequest::Cancel, nullptr);
            asked = true;
        }
        waited += CancelRetryMs;
        if (waited == SlowStopMs)
            READER_LOG(Os::Log::Warning, "Reader does not end: path " << m_node.GetPath().c_str());
    } while (!m_ended.Wait(CancelRetryMs));
    m_thread.reset();
}

void WidgetReader::Retire(std::unique_ptr<WidgetReader> reader)
{
    if (reader) {
        reader->RequestStop();
        if (reader->IsOwnThread()) {
            qor::checked_lock const hold(s_retiredLock);
            s_retired.push_back(std::move(reader));
            return;
        }
        reader.reset();
    }
    std::vector<std::unique_ptr<WidgetReader>> joinable;
    {
        qor::checked_lock const hold(s_retiredLock);
        for (auto it = s_retired.begin(); it != s_retired.end();) {
            if ((*it)->IsOwnThread()) {
                ++it;
            } else {
                joinable.push_back(std::move(*it));
                it = s_retired.erase(it);
            }
        }
    }
}

unsigned int WidgetReader::Run(void* argument)
{
    if (!argument) {
        READER_LOG(Os::Log::Error, "Invalid data pointer");
        return static_cast<unsigned int>(-1);
    }
    WidgetReader& self = *static_cast<WidgetReader*>(argument);
    self.m_threadId.store(Os::Thread::GetId());
    unsigned char buffer[PanelReadSize];
    for (;;) {
        // Publishing the state before testing the flag pairs with the stop
        // setting the flag before testing the state: either this thread sees
        // the stop, or the stop sees it reading and asks the driver to end it.
        self.m_state.store(State::Reading);
        if (self.m_stop.load())
            break;
        ssize_t const count = ::read(self.m_node.GetHandle(), buffer, sizeof buffer);
        int const error = errno;
        self.m_state.store(State::Delivering);
        // A read ended by the stop is no failure of the node.
        if (self.m_stop.load())
            break;
        if (count > 0) {
            OnWidgetRead(self.m_node, buffer, static_cast<unsigned long>(count));
            continue;
        }
        if (count == 0) {
            self.m_wake.Wait(EmptyReadPauseMs);
            continue;
        }
        if (error == EINTR)
            continue;
        READER_LOG(Os::Log::Warning, "Read system call failure: " << error);
        OnWidgetFail(self.m_node, static_cast<unsigned long>(error));
        break;
    }
    READER_LOG(Os::Log::Debug, "Exitting reader thread: " << self.m_node.GetPath().c_str());
    self.m_ended.Set();
    return 0;
}

std::unique_ptr<WidgetReader> WidgetMapData::TakeReader(qor::string<wchar_t> const& path)
{
    Os::WriteKey key(s_widgetThreadMapLock);
    auto const found = s_widgetThreadMap.find(path);
    if (found == s_widgetThreadMap.end())
        return nullptr;
    std::unique_ptr<WidgetReader> reader = std::move(found->second);
    s_widgetThreadMap.erase(found);
    return reader;
}

void WidgetMapData::StartReader()
{
    if (m_handle == -1) {
        READER_LOG(Os::Log::Error, "Invalid handle, cannot start reader: path " << m_path.c_str());
        return;
    }
    Os::WriteKey key(s_widgetThreadMapLock);
    if (s_widgetThreadMap.count(m_path))
        return;
    try {
        s_widgetThreadMap.emplace(m_path, std::make_unique<WidgetReader>(*this));
    } catch (qor::exception const&) {
        READER_LOG(Os::Log::Error, "Cannot start reader: path " << m_path.c_str());
    }
}

void WidgetMapData::StopReader()
{
    READER_LOG(Os::Log::Debug, "StopReader( )");
    WidgetReader::Retire(TakeReader(m_path));
}

void WidgetMapData::Cleanup()
{
    std::map<qor::string<wchar_t>, std::unique_ptr<WidgetReader>> readers;
    {
        Os::WriteKey key(s_widgetThreadMapLock);
        readers.swap(s_widgetThreadMap);
    }
    for (auto& entry : readers)
        WidgetReader::Retire(std::move(entry.second));
    WidgetReader::Retire(nullptr);
}

} // namespace Hardware
