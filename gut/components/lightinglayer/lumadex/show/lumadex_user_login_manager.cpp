/*
 * Decides on the show server whether a user may log in, and carries the question there from other
 * nodes. Login checks directly when this database is the server; otherwise it sends a request,
 * which arrives in the server's ProcessLogin and ends in the same Check. Refusals pass through
 * Refuse, which counts them by user name and by sender in m_failures, and Check turns away a name
 * or sender with too many recent ones. That map is shared between calls and is touched only under
 * m_failuresLock.
 */
#include "lightinglayer/lumadex/show/lumadex_user_login_manager.h"

#include "lightinglayer/lumadex/show/lumadex_show_security_settings.h"
#include "lightinglayer/lumadex/show/lumadex_show_user_array.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/net/stream.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/thread_safety.h"
#include "task/progress/NullProgress.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

#include <QString>

#include <algorithm>

namespace Lumadex {

namespace {

// The settings of the served database, which need not be the current show.
Comm::ConstObjectRef<ShowSecuritySettings> SettingsOf(Comm::Database& database)
{
    Comm::ArrayRef const settings = database.GetArray(ShowSecuritySettings::ArrayId);
    if (!settings)
        return {};
    return Comm::ConstObjectRef<ShowSecuritySettings>(settings->GetObject(ShowSecuritySettings::ObjectId, throw_off));
}

// The prefixes keep names and senders apart in the one map: a user whose name reads like a
// sender's id still gets a separate count.
std::wstring NameKey(qor::gstring const& name)
{
    return L"n:" + name;
}

std::wstring SenderKey(Gut::Guid const& sender)
{
    qor::string<char> const text = sender.GetTextName(true);
    return L"s:" + std::wstring(text.begin(), text.end());
}

} // namespace

// One switch for the whole process, atomic because it may be set while a login is being checked.
std::atomic<bool> UserLoginManager::s_builtInBlankLogins{true};

Os::Log::Context const& UserLoginManagerLogContext()
{
    static Os::Log::Context const context("UserLoginManager", ShowUserLogContext(), Os::Log::All);
    return context;
}

UserLoginManager::UserLoginManager(Comm::Database& database, Os::MillisecondSource const& clock)
    : Comm::Service(ServiceId, L"User Login Manager", nullptr), m_database(database), m_clock(clock),
      m_loginFunc(this, &UserLoginManager::ProcessLogin), m_logoutFunc(this, &UserLoginManager::ProcessLogout)
{
    UserLoginManagerLogContext();
    // clang-format off
    Trap(!RegisterCommand( LoginCommand, m_loginFunc ));
    Trap(!RegisterCommand( LogoutCommand, m_logoutFunc ));
    // clang-format on
}

UserLoginManager::~UserLoginManager() = default;

// There is nothing to prepare, as the commands are registered in the constructor.
bool UserLoginManager::Initialize(Task::Progress&)
{
    return true;
}

bool UserLoginManager::Finalize(Task::Progress&)
{
    return true;
}

void UserLoginManager::SetBuiltInBlankLogins(bool allowed)
{
    s_builtInBlankLogins.store(allowed);
}

bool UserLoginManager::GetBuiltInBlankLogins()
{
    return s_builtInBlankLogins.load();
}

bool UserLoginManager::Login(qor::gstring const& name, qor::gstring const& password)
{
    Os::Log::Context const& log = UserLoginManagerLogContext();
    bool accepted = false;
    if (m_database.IsServer()) {
        // The server's own login is counted under its own id, so repeated failures block it like
        // any other sender.
        accepted = Check(name, password, ZubNet::GetGuid()) == UserLogin::Accepted;
    } else {
        ZubNet::TcpStream stream(*ZubNet::Get());
        Header(stream);
        UserLogin::WriteLogin(stream, name, password);
        stream.EndMessage();
        accepted = Transact(m_database.GetServerId(), stream, Task::NullProgress) == Success;
    }
    OS_LOG(log, Os::Log::Debug, "Login of user " << name.c_str() << (accepted ? " succeeded" : " failed"));
    return accepted;
}

bool UserLoginManager::Logout(qor::gstring const& name)
{
    // The server has no one to ask and agrees at once, without looking the user up.
    if (m_database.IsServer())
        return true;
    ZubNet::TcpStream stream(*ZubNet::Get());
    Header(stream);
    UserLogin::WriteLogout(stream, name);
    stream.EndMessage();
    bool const accepted = Transact(m_database.GetServerId(), stream, Task::NullProgress) == Success;
    OS_LOG(UserLoginManagerLogContext(), Os::Log::Debug,
           "Logout of user " << name.c_str() << (accepted ? " succeeded" : " failed"));
    return accepted;
}

bool UserLoginManager::ProcessLogin(Net::Stream& stream, Gut::Guid const& sender)
{
    if (!m_database.IsServer())
        return Reply(stream, UserLogin::NotServer);
    qor::gstring name;
    qor::gstring password;
    UserLogin::Code code = UserLogin::ReadLogin(stream, name, password);
    if (code == UserLogin::Accepted)
        code = Check(name, password, sender);
    // Wiped whatever the outcome and before the reply is sent, so the password is held no longer
    // than the check needs.
    UserLogin::Wipe(password);
    return Reply(stream, code);
}

bool UserLoginManager::ProcessLogout(Net::Stream& stream, Gut::Guid const&)
{
    if (!m_database.IsServer())
        return Reply(stream, UserLogin::NotServer);
    qor::gstring name;
    if (UserLogin::ReadLogout(stream, name) != UserLogin::Accepted)
        return Reply(stream, UserLogin::BadName);
    // A logout only confirms that the user exists; nothing is changed here. A missing user array
    // is answered like an unknown user.
    qor::counted_ref<ShowUserArray> const users(
        dynamic_cast<ShowUserArray*>(m_database.GetArray(ShowUserArray::ArrayId).get()));
    return Reply(stream, users && users->GetUser(name) ? UserLogin::Accepted : UserLogin::NoSuchUser);
}

UserLogin::Code UserLoginManager::Check(qor::gstring const& name, qor::gstring const& password, Gut::Guid const& sender)
{
    Key const byName = NameKey(name);
    Key const bySender = SenderKey(sender);
    // Comes before any lookup, so even the right password is refused during a block. The refusal
    // does not lengthen a running block, because RecordFailure leaves a blocked key alone, but it
    // still counts for the other key if that one is free.
    if (IsBlocked(byName, m_clock.Now()) || IsBlocked(bySender, m_clock.Now()))
        return Refuse(name, sender, "too many failed logins");

    qor::counted_ref<ShowUserArray> const users(
        dynamic_cast<ShowUserArray*>(m_database.GetArray(ShowUserArray::ArrayId).get()));
    if (!users)
        return Refuse(name, sender, "no user array");
    ShowUserId id;
    Comm::ObjectRef<ShowUser> user = users->GetUser(id, name);
    if (!user)
        return Refuse(name, sender, "unknown user");
    if (user->accountDisabled)
        return Refuse(name, sender, "account disabled");
    bool const builtIn = id < ShowUserArray::BuiltInCount;
    Comm::ConstObjectRef<ShowSecuritySettings> const settings = SettingsOf(m_database);
    // The password rules apply only while settings exist and have security on; the tests above
    // hold in either case.
    if (settings && settings->securityOn) {
        if (password.empty() && !settings->allowBlankPasswords)
            return Refuse(name, sender, "blank password");
        if (password.empty() && builtIn && !GetBuiltInBlankLogins())
            return Refuse(name, sender, "blank password of a built-in account");
        if (user->oldPassword || !user->hashedPassword.Matches(password))
            return Refuse(name, sender, "wrong password");
        // A value of an older show is replaced at its first good login; an
        // empty one is no password yet, and stays so.
        if (user->hashedPassword.IsLegacy() && !user->hashedPassword.empty()) {
            // The login has already succeeded, so a failed rewrite is only logged and does not
            // turn the user away.
            try {
                user->hashedPassword.DoHash(password);
                if (!users->UpdateObject(id, Comm::ObjectRef<Comm::Object>(user.get()), throw_off))
                    OS_LOG(UserLoginManagerLogContext(), Os::Log::Error,
                           "Password of user " << name.c_str() << " not rewritten");
            } catch (qor::exception const& e) {
                OS_LOG(UserLoginManagerLogContext(), Os::Log::Error,
                       "Password of user " << name.c_str() << " not rewritten: " << e.gwhat().c_str());
            }
        }
    }
    if (builtIn)
        OS_LOG(UserLoginManagerLogContext(), Os::Log::Warning,
               "Login of built-in account " << name.c_str() << " from " << sender.GetTextName(true).c_str());
    // Only the name's count is cleared. The sender's failures remain until they age out, so one
    // good login does not excuse its failed tries at other names.
    Forget(byName);
    return UserLogin::Accepted;
}

// The reason goes to the log alone; the caller gets the same Refused for an unknown user as for a
// wrong password.
UserLogin::Code UserLoginManager::Refuse(qor::gstring const& name, Gut::Guid const& sender, char const* why)
{
    OS_LOG(UserLoginManagerLogContext(), Os::Log::Warning,
           "Login of user " << name.c_str() << " from " << sender.GetTextName(true).c_str() << " refused: " << why);
    Os::ClockMs const now = m_clock.Now();
    RecordFailure(NameKey(name), now);
    RecordFailure(SenderKey(sender), now);
    return UserLogin::Refused;
}

bool UserLoginManager::IsBlocked(Key const& key, Os::ClockMs now) const
{
    qor::checked_lock hold(m_failuresLock);
    auto const found = m_failures.find(key);
    // The end is exclusive: at exactly blockedUntil the key is free again.
    return found != m_failures.end() && now < found->second.blockedUntil;
}

void UserLoginManager::RecordFailure(Key const& key, Os::ClockMs now)
{
    qor::checked_lock hold(m_failuresLock);
    auto found = m_failures.find(key);
    if (found == m_failures.end()) {
        // Bounds the map: a new key at the limit pushes out the one whose last failure is oldest.
        if (m_failures.size() >= TrackedKeys) {
            auto const oldest =
                std::min_element(m_failures.begin(), m_failures.end(), [](auto const& a, auto const& b) {
                    // The times are empty only after a block was set, so its end stands in for the
                    // age. A running block ends in the future and so ranks as newer than past
                    // failures, which are pushed out first.
                    Os::ClockMs const ta = a.second.times.empty() ? a.second.blockedUntil : a.second.times.back();
                    Os::ClockMs const tb = b.second.times.empty() ? b.second.blockedUntil : b.second.times.back();
                    return ta < tb;
                });
            m_failures.erase(oldest);
        }
        found = m_failures.emplace(key, Failures()).first;
    }
    Failures& failures = found->second;
    if (now < failures.blockedUntil)
        return;
    // The oldest time is in front, so the loop can stop at the first one still inside the window.
    // A failure exactly FailureWindowMs old no longer counts.
    while (!failures.times.empty() && now - failures.times.front() >= FailureWindowMs)
        failures.times.pop_front();
    failures.times.push_back(now);
    if (failures.times.size() >= FailureLimit) {
        // Clearing the times gives the key a fresh start: the first failure after the block counts
        // as one.
        failures.times.clear();
        failures.blockedUntil = now + BlockMs;
    }
}

void UserLoginManager::Forget(Key const& key)
{
    qor::checked_lock hold(m_failuresLock);
    m_failures.erase(key);
}

} // namespace Lumadex
