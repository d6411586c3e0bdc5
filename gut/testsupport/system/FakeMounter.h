#pragma once

#include "system/os/osmounter.h"
#include "system/qorlib/thread_safety.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// Stands in for the kernel's mount and unmount calls while it lives: records
// every call byte for byte and answers each with the next queued error
// number (0, success, once the queue is empty). Nothing is mounted.
class FakeMounter : public Os::Mounter {
public:
    struct Call {
        std::string operation; // "mount" or "umount"
        std::string source;
        std::string target;
        std::string type;
        unsigned long flags = 0;
        std::string data;
    };

    FakeMounter() { Os::Mounter::Set(this); }
    ~FakeMounter() override { Os::Mounter::Set(nullptr); }
    FakeMounter(FakeMounter const&) = delete;
    FakeMounter& operator=(FakeMounter const&) = delete;

    // The answers of the next calls, in order.
    void Answer(std::vector<int> const& errors)
    {
        qor::checked_lock lock(m_mutex);
        m_answers.insert(m_answers.end(), errors.begin(), errors.end());
    }

    // Runs inside every later mount call, before it answers.
    void OnMount(std::function<void()> hook)
    {
        qor::checked_lock lock(m_mutex);
        m_onMount = std::move(hook);
    }

    std::vector<Call> Calls() const
    {
        qor::checked_lock lock(m_mutex);
        return m_calls;
    }

    int Mount(char const* source, char const* target, char const* type, unsigned long flags, void const* data) override
    {
        std::function<void()> hook;
        {
            qor::checked_lock lock(m_mutex);
            hook = m_onMount;
        }
        if (hook)
            hook();
        return Record({"mount", source ? source : "", target ? target : "", type ? type : "", flags,
                       data ? static_cast<char const*>(data) : ""});
    }

    int Unmount(char const* target, int flags) override
    {
        return Record({"umount", "", target ? target : "", "", static_cast<unsigned long>(flags), ""});
    }

private:
    int Record(Call call)
    {
        qor::checked_lock lock(m_mutex);
        m_calls.push_back(std::move(call));
        if (m_answers.empty())
            return 0;
        int const answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }

    mutable qor::checked_mutex m_mutex;
    std::deque<int> m_answers GUT_GUARDED_BY(m_mutex);
    std::function<void()> m_onMount;
    std::vector<Call> m_calls;
};

} // namespace testsupport
