#pragma once

#include "lightinglayer/lumadex/show/lumadex_user_login.h"
#include "system/comm/service/comm_service.h"
#include "system/ids/gutdeviceid.h"
#include "system/os/osclock.h"
#include "system/os/oslog.h"
#include "system/qorlib/string.h"
#include "system/qorlib/thread_safety.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>

namespace Comm {
class Database;
}

namespace Lumadex {

// The check of a user name and password on the show server: service 0 under
// the user array's service, "User Login Manager". On a client the same object
// sends the request to the active server and reports its answer; on the
// server it answers locally. It records nobody as logged in: the user array
// does, in this machine's node record.
//
// Guessing is slowed on the server: after FailureLimit refused logins for one
// name or from one sender within FailureWindowMs, both are refused for
// BlockMs without a digest being computed. Every refusal and every login to
// a built-in account is a Warning naming the user and the sender, never the
// password.
class UserLoginManager : public Comm::Service {
public:
    static constexpr std::uint32_t ServiceId = 0;
    static constexpr unsigned short LoginCommand = UserLogin::LoginCommand;
    static constexpr unsigned short LogoutCommand = UserLogin::LogoutCommand;
    static constexpr unsigned int FailureLimit = 5;
    static constexpr Os::ClockMs FailureWindowMs = 60000;
    static constexpr Os::ClockMs BlockMs = 30000;
    // Names and senders whose failures are followed at once; the one failed
    // longest ago makes room.
    static constexpr std::size_t TrackedKeys = 4096;

    explicit UserLoginManager(Comm::Database& database, Os::MillisecondSource const& clock = Os::MonotonicClock());
    ~UserLoginManager() override;

    bool Initialize(Task::Progress& progress) override;
    bool Finalize(Task::Progress& progress) override;

    // The client calls: true when the server accepts.
    bool Login(qor::gstring const& name, qor::gstring const& password);
    bool Logout(qor::gstring const& name);

    // The server's handlers of commands 1 and 2.
    bool ProcessLogin(Net::Stream& stream, Gut::Guid const& sender);
    bool ProcessLogout(Net::Stream& stream, Gut::Guid const& sender);

    // The login check of the served database for a sender: Accepted or
    // Refused. A legacy stored password that matches is replaced by a digest.
    UserLogin::Code Check(qor::gstring const& name, qor::gstring const& password, Gut::Guid const& sender);

    // This node's setting of whether the built-in accounts (ids 0 to 4) may
    // log in with a blank password while show security is on; on by default,
    // as they have no password of their own until one is set.
    static void SetBuiltInBlankLogins(bool allowed);
    static bool GetBuiltInBlankLogins();

private:
    // Failures of one name or one sender.
    struct Failures {
        std::deque<Os::ClockMs> times;
        Os::ClockMs blockedUntil = 0;
    };
    using Key = std::wstring;

    bool IsBlocked(Key const& key, Os::ClockMs now) const;
    void RecordFailure(Key const& key, Os::ClockMs now);
    void Forget(Key const& key);
    UserLogin::Code Refuse(qor::gstring const& name, Gut::Guid const& sender, char const* why);

    Comm::Database& m_database;
    Os::MillisecondSource const& m_clock;
    Comm::Service::CommandFunctor<UserLoginManager> m_loginFunc;
    Comm::Service::CommandFunctor<UserLoginManager> m_logoutFunc;
    // A leaf: nothing else is taken while it is held.
    mutable qor::checked_mutex m_failuresLock;
    std::map<Key, Failures> m_failures GUT_GUARDED_BY(m_failuresLock);

    static std::atomic<bool> s_builtInBlankLogins;
};

// "UserLoginManager", under "ShowUser", every severity on.
Os::Log::Context const& UserLoginManagerLogContext();

} // namespace Lumadex
