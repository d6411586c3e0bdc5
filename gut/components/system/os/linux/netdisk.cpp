// Network disks on Linux: the kernel's CIFS mount through the layer's
// mounter, and the mount table "/etc/mtab" kept by hand where it is a file
// of its own.

#include "system/os/netdisk.h"

#include "system/os/osaddresstext.h"
#include "system/os/oslog.h"
#include "system/os/osmounter.h"
#include "system/os/osrootprefix.h"
#include "system/qorlib/thread_safety.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <mntent.h>
#include <netdb.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace Os {

// The context is a function's static, so it is built on first use and does not depend on the order
// in which other files' globals are set up.
Log::Context const& NetDiskLogContext()
{
    static Log::Context context("NetDisk", OsLogContext(), Log::All);
    return context;
}

namespace {

// The message is pasted into a stream expression, so callers can chain values with <<.
#define NETDISK_LOG(message) OS_LOG(NetDiskLogContext(), Log::Debug, message)

// The icons of a user dialogue by number: a note, an error, a halting error.
constexpr Icon IconNote = static_cast<Icon>(1);
constexpr Icon IconPlainError = static_cast<Icon>(2);
constexpr Icon IconHalt = static_cast<Icon>(3);

// Every read-modify-write of the mount table, whichever record does it: it
// guards a file, which the analysis cannot mark.
qor::checked_mutex mountTableLock;

// Asks for IPv4 only and takes the first answer. The address stays in network byte order, and is
// left untouched on failure.
bool SystemResolver(char const* host, std::uint32_t& address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &answer) != 0 || !answer)
        return false;
    address = reinterpret_cast<sockaddr_in const*>(answer->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(answer);
    return true;
}

// Null stands for SystemResolver. It is shared by all disks and atomic, so it can be replaced
// while another thread looks up a name.
std::atomic<NetworkDisk::Resolver> resolver{nullptr};

// Read, append and rewrite all take the path from here, so they agree on one table.
std::string MountTablePath()
{
    return SystemPath("/etc/mtab");
}

// A table that is a link to the kernel's own list is kept by the kernel:
// appending to it fails, and rewriting it would replace the link.
bool MountTableIsKernels(std::string const& path)
{
    // lstat looks at the link itself, where stat would follow it and never report one. A missing
    // table gives false, and Connect then creates it.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool HasAny(std::string const& text, char const* characters)
{
    // The length plus one takes in the terminating zero, so a zero byte in the text counts as a
    // hit too: "/," searches for three characters.
    return text.find_first_of(characters, 0, std::char_traits<char>::length(characters) + 1) != std::string::npos;
}

// Removes the share's directory, then the server's when it is empty; never
// "/mnt/" itself.
void RemoveMountDirectory(std::string path)
{
    // For "/mnt/srv/pub" the first pass removes that directory and the second "/mnt/srv"; the loop
    // ends with the path at "/mnt". rmdir refuses a directory that is not empty, so a server
    // directory with another share in it stays.
    for (int pass = 0; pass < 2; ++pass) {
        if (::rmdir(path.c_str()) != 0) {
            NETDISK_LOG("Mount directory removal failed, errno=" << errno);
            return;
        }
        std::string::size_type const slash = path.rfind('/');
        if (slash == std::string::npos)
            return;
        path.erase(slash);
    }
}

// Creates a directory and its missing parents, byte for byte as given.
void MakeDirectories(std::string const& path)
{
    // The search starts at 1 to skip the leading slash: "/mnt/srv/pub" makes "/mnt", "/mnt/srv",
    // then the whole. Results are ignored because existing directories fail too; Connect checks
    // the outcome with IsDirectory.
    for (std::string::size_type slash = 1; (slash = path.find('/', slash)) != std::string::npos; ++slash)
        ::mkdir(path.substr(0, slash).c_str(), 0755);
    ::mkdir(path.c_str(), 0755);
}

bool IsDirectory(std::string const& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

void NetworkDisk::SetResolver(Resolver replacement)
{
    // Passing null brings the system's resolver back. Addresses that disks have already cached
    // stay as they are.
    resolver.store(replacement);
}

NetworkDisk::NetworkDisk(std::wstring const& serverName, std::wstring const& shareName)
    : m_serverName(serverName), m_shareName(shareName)
{}

// Goes through the assignment, so the members are read under the other disk's lock; the new disk
// has a lock of its own.
NetworkDisk::NetworkDisk(NetworkDisk const& other)
{
    *this = other;
}

NetworkDisk& NetworkDisk::operator=(NetworkDisk const& other)
{
    if (this == &other)
        return *this;
    m_serverName = other.GetServerName();
    m_shareName = other.GetShareName();
    m_userName = other.GetUserName();
    m_password = other.GetPassword();
    m_savePassword = other.GetSavePassword();
    m_domain = other.GetDomain();
    {
        // The cached address has no getter, so the other disk's lock is taken here directly.
        Key key(other.m_lock);
        m_ip = other.m_ip;
    }
    m_lastReturnCode = other.GetLastReturnCode();
    return *this;
}

// Two disks are equal when they name the same share, compared exactly and with case; credentials,
// address and last result take no part.
bool NetworkDisk::operator==(NetworkDisk const& other) const
{
    return m_serverName == other.GetServerName() && m_shareName == other.GetShareName();
}

// Getters return a copy made under the lock, so the caller's value does not change with a later
// set. Methods here call one another with the lock held, so m_lock has to allow the same thread to
// take it again.
#define NETDISK_GET(type, name, member)                                                                                \
    type NetworkDisk::name() const                                                                                     \
    {                                                                                                                  \
        Key key(m_lock);                                                                                               \
        return member;                                                                                                 \
    }
// A setter changes only the record: a share already mounted keeps the credentials it was mounted
// with until the next Connect that mounts.
#define NETDISK_SET(type, name, member)                                                                                \
    void NetworkDisk::name(type value)                                                                                 \
    {                                                                                                                  \
        Key key(m_lock);                                                                                               \
        member = value;                                                                                                \
    }

NETDISK_GET(std::wstring, GetServerName, m_serverName)
NETDISK_GET(std::wstring, GetShareName, m_shareName)
NETDISK_GET(std::wstring, GetUserName, m_userName)
NETDISK_SET(std::wstring const&, SetUserName, m_userName)
NETDISK_GET(std::wstring, GetPassword, m_password)
NETDISK_SET(std::wstring const&, SetPassword, m_password)
NETDISK_GET(std::wstring, GetDomain, m_domain)
NETDISK_SET(std::wstring const&, SetDomain, m_domain)
NETDISK_GET(bool, GetSavePassword, m_savePassword)
NETDISK_SET(bool, SetSavePassword, m_savePassword)
NETDISK_GET(NetworkDisk::ReturnCode, GetLastReturnCode, m_lastReturnCode)

NetworkDisk::ReturnCode NetworkDisk::GetReturnCode(unsigned const& error)
{
    // Expects an error number from a failed mount or unmount. Zero would fall to the default and
    // become NetworkError, so callers test for success first.
    switch (error) {
    case EPERM:
    case EACCES:
        return AccessDenied;
    case ENOENT:
    case ENAMETOOLONG:
        return BadNetworkName;
    case EBUSY:
        return NetworkBusy;
    default:
        return NetworkError;
    }
}

// Returns whether the code counts as an error, which is not the same as having a message: a
// cancelled action fills in the message and still returns false. For Success the output arguments
// are left untouched.
bool NetworkDisk::GetErrorDetails(ReturnCode const& code, std::wstring& message, Icon& icon, bool& offerRetry,
                                  bool& offerForce)
{
    struct Row {
        wchar_t const* message;
        Icon icon;
        bool retry;
        bool force;
        bool error;
    };
    static Row const networkError{L"A network error occurred.", IconHalt, false, false, true};
    // Rows are found by position, code plus one, so their order must follow the numbering of
    // ReturnCode: code -1 is row 0 and code 0 is row 1. A code added in the middle needs its row
    // in the same place.
    static Row const rows[] = {
        {L"The action was cancelled.", IconPlainError, true, false, false}, // Aborted
        {nullptr, IconNote, false, false, false},                           // Success
        {L"The network is unavailable.", IconHalt, false, false, true},
        {L"The network name is invalid or cannot be located.", IconPlainError, false, false, true},
        {L"The host name cannot be resolved.", IconPlainError, true, false, true},
        {L"Logon failed.  Please check your credentials and try again.", IconPlainError, true, false, true},
        {L"The user specified does not have permission to access the network resource.", IconPlainError, false, false,
         true},
        {L"The network is busy.  Please try again.", IconPlainError, true, false, true},
        {L"The device is not connected.", IconNote, false, false, false},
        {L"The device is in use by an active process and cannot be disconnected.", IconPlainError, true, false, true},
        {L"The local mount point cannot be accessed.", IconPlainError, true, false, true},
        {L"The mount table could not be updated.", IconPlainError, true, false, true},
        {L"The device cannot be disconnected while there are open files.", IconPlainError, true, true, true},
        networkError,
        {L"The action timed out.", IconPlainError, true, true, true},
        {L"The action was cancelled.", IconPlainError, true, false, false},
    };
    // This must come before the lookup: the row for Success only holds its place, and its null
    // message cannot be assigned to a string.
    if (code == Success)
        return false;
    int const index = static_cast<int>(code) + 1;
    // With 16 rows, code 14 is the last one found; code 15 gives index 16 and falls back to the
    // network error.
    Row const& row = index >= 0 && index < int(std::size(rows)) ? rows[index] : networkError;
    message = row.message;
    icon = row.icon;
    offerRetry = row.retry;
    offerForce = row.force;
    return row.error;
}

// Keeps the low byte of each character, so the length stays the same and zero bytes survive.
// Characters above 0xFF change: 0x012F becomes 0x2F, a slash.
std::string NetworkDisk::narrow(std::wstring const& text)
{
    std::string out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = static_cast<char>(static_cast<unsigned int>(text[i]) & 0xFF);
    return out;
}

// Builds the name from the record alone, with no lookup, which lets Disconnect use it without
// waiting for a name server.
std::wstring NetworkDisk::ComposeRemoteName() const
{
    Key key(m_lock);
    if (m_serverName.empty() || m_shareName.empty())
        return std::wstring();
    return L"//" + m_serverName + L"/" + m_shareName;
}

std::wstring NetworkDisk::GetRemoteName() const
{
    Key key(m_lock);
    if (m_serverName.empty() || m_shareName.empty())
        return std::wstring();
    // Zero means not resolved yet, so a failed lookup is tried again on the next call. The result
    // does not affect the returned name. The lookup runs under the lock, and other calls on this
    // disk wait for it.
    if (m_ip == 0)
        ResolveIPAddress();
    return ComposeRemoteName();
}

// Gives the path as users see it; SystemMountPoint puts it through SystemPath and is the form used
// for system calls and table comparisons.
std::wstring NetworkDisk::GetMountPoint() const
{
    Key key(m_lock);
    if (m_serverName.empty() || m_shareName.empty())
        return std::wstring();
    return L"/mnt/" + m_serverName + L"/" + m_shareName;
}

std::string NetworkDisk::SystemMountPoint() const
{
    return SystemPath(narrow(GetMountPoint()).c_str());
}

bool NetworkDisk::IsServerIP() const
{
    std::string const name = narrow(GetServerName());
    // Letting only digits and dots through here is what makes the digit arithmetic below valid.
    if (name.empty() || name.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    std::vector<std::string> fields;
    for (std::string::size_type start = 0;;) {
        std::string::size_type const dot = name.find('.', start);
        fields.push_back(name.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    if (fields.size() != 4)
        return false;
    for (std::size_t i = 0; i < 4; ++i) {
        if (fields[i].empty() && i < 3)
            return false;
        unsigned value = 0;
        // The cap at 1000 keeps a long run of digits from overflowing and wrapping back into
        // range: "99999" goes 9, 99, 999, 1000, 1000 and is refused as above 255.
        for (char digit : fields[i])
            value = std::min(value * 10 + unsigned(digit - '0'), 1000u);
        if (value > 255)
            return false;
    }
    return true;
}

// Looks the name up anew on each call and caches the answer in network byte order. A failure
// clears the cache, so an old address is not kept.
bool NetworkDisk::ResolveIPAddress() const
{
    Key key(m_lock);
    std::string const name = narrow(m_serverName);
    std::uint32_t address = 0;
    // Loaded once, so the null test and the call see the same pointer even if SetResolver runs in
    // between.
    Resolver const resolve = resolver.load();
    if (name.empty() || !(resolve ? resolve : &SystemResolver)(name.c_str(), address)) {
        m_ip = 0;
        return false;
    }
    m_ip = address;
    return true;
}

// Decides by the mount table, not by asking the server: an entry with either this remote name or
// this mount point counts. A missing or unreadable table therefore reads as not connected.
bool NetworkDisk::IsConnected() const
{
    Key key(m_lock);
    if (m_serverName.empty() || m_shareName.empty()) {
        NETDISK_LOG("Server name or share name empty");
        return false;
    }
    std::string const remote = narrow(GetRemoteName());
    std::string const mountPoint = SystemMountPoint();
    // Taken after the names are built, so a slow lookup does not hold up other disks. The order is
    // m_lock first, then this one, in Connect and Disconnect too; both call this method before
    // they lock the table themselves.
    qor::checked_lock const table(mountTableLock);
    FILE* file = ::setmntent(MountTablePath().c_str(), "r");
    if (!file) {
        NETDISK_LOG("Failed to open mount table");
        return false;
    }
    bool found = false;
    mntent entry{};
    // The strings of the entry point into this buffer and hold only until the next read, so they
    // are compared at once.
    char buffer[4096];
    while (!found && ::getmntent_r(file, &entry, buffer, sizeof buffer))
        found = remote == entry.mnt_fsname || mountPoint == entry.mnt_dir;
    ::endmntent(file);
    return found;
}

// The names reach the kernel as the narrowed bytes, so they are checked as
// such: a wide character whose low byte is "/" or "," is one of them. A zero
// byte would cut the mount data short.
NetworkDisk::ReturnCode NetworkDisk::CheckNames() const
{
    // The server and share become directories below "/mnt", where a slash or ".." would lead
    // elsewhere, and a comma would begin a new mount option.
    for (std::string const& name : {narrow(m_serverName), narrow(m_shareName)})
        if (HasAny(name, "/,") || name == "." || name == "..")
            return BadNetworkName;
    for (std::string const& name : {narrow(m_userName), narrow(m_domain)})
        if (HasAny(name, ","))
            return LogonFailure;
    // A comma is allowed in the password, unlike in the other names, because Connect doubles it.
    if (narrow(m_password).find('\0') != std::string::npos)
        return LogonFailure;
    return Success;
}

// Checks the names, makes the mount point, mounts, then records the mount in the table. Each
// failure undoes the steps before it, so a failed call leaves no mount or entry behind by design
// of the order: directory first, table last.
NetworkDisk::ReturnCode NetworkDisk::Connect()
{
    Key key(m_lock);
    // Each way out goes through this, so GetLastReturnCode matches what the caller was given.
    auto result = [this](ReturnCode code) { return m_lastReturnCode = code; };
    if (m_serverName.empty() || m_shareName.empty()) {
        NETDISK_LOG("Server or share name empty");
        return result(BadNetworkName);
    }
    // Comes before any path is built or any directory made from the names.
    if (ReturnCode const check = CheckNames(); check != Success)
        return result(check);
    if (IsConnected()) {
        NETDISK_LOG("Already connected");
        return result(Success);
    }

    std::string mountPoint = SystemMountPoint();
    // Resolves links in a path that already exists. For a new mount point realpath returns null
    // and the composed path stands. The result is allocated by the C library and has to be freed.
    if (char* canonical = ::realpath(mountPoint.c_str(), nullptr)) {
        mountPoint = canonical;
        std::free(canonical);
    }
    MakeDirectories(mountPoint);
    if (!IsDirectory(mountPoint)) {
        NETDISK_LOG("Mount point directory cannot be accessed");
        // Some of the parents may have been made before the failure, so the removal is tried here
        // as well.
        RemoveMountDirectory(mountPoint);
        return result(MountPointInaccessible);
    }

    std::string const remote = narrow(GetRemoteName());
    // The option takes backslashes: "//srv/pub" becomes unc=\\srv\pub in the mount data.
    std::string data = "unc=";
    for (char c : remote)
        data += c == '/' ? '\\' : c;
    std::string address;
    // A numeric server name is passed on as typed. Any other is looked up again, so the mount does
    // not rely on a cached address.
    if (IsServerIP()) {
        address = narrow(m_serverName);
    } else if (!ResolveIPAddress()) {
        NETDISK_LOG("Unable to resolve host name");
        RemoveMountDirectory(mountPoint);
        return result(HostNotResolved);
    } else {
        address = AddressText(ntohl(m_ip)).c_str();
    }
    data += ",ip=" + address + ",ver=1,user=" + narrow(m_userName) + ",pass=";
    // A single comma would end the password, so "a,b" is sent as "a,,b".
    for (char c : narrow(m_password))
        data += c == ',' ? std::string(",,") : std::string(1, c);
    if (!m_domain.empty())
        data += ",domain=" + narrow(m_domain);

    Mounter& mounter = Mounter::Get();
    if (int const error =
            mounter.Mount(remote.c_str(), mountPoint.c_str(), "cifs", MS_NOEXEC | MS_MANDLOCK, data.c_str());
        error != 0) {
        NETDISK_LOG("Mount of share " << remote.c_str() << " failed, errno=" << error);
        RemoveMountDirectory(mountPoint);
        return result(GetReturnCode(static_cast<unsigned>(error)));
    }

    // Locked only now, so that a slow mount does not block other disks' work on the table.
    qor::checked_lock const table(mountTableLock);
    std::string const tablePath = MountTablePath();
    if (MountTableIsKernels(tablePath))
        return result(Success);
    // Appends, and creates the table if there is none.
    FILE* file = ::setmntent(tablePath.c_str(), "a+");
    if (!file) {
        NETDISK_LOG("Cannot open mount table");
        mounter.Unmount(mountPoint.c_str(), 0);
        RemoveMountDirectory(mountPoint);
        return result(MountTableNotUpdated);
    }
    // The options name the user but leave the password out, as the table is an ordinary file that
    // others may read.
    std::string options = "rw";
    if (!m_userName.empty())
        options += ",user=" + narrow(m_userName);
    std::string type = "cifs";
    mntent entry{const_cast<char*>(remote.c_str()), mountPoint.data(), type.data(), options.data(), 0, 0};
    errno = 0;
    // The flush hands the buffered line to the kernel and fsync then puts it on disk, so the order
    // matters. A failure at one step skips the rest.
    bool const written = ::addmntent(file, &entry) == 0 && std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    // Saved before endmntent, which may change errno.
    int const error = errno;
    ::endmntent(file);
    if (!written) {
        NETDISK_LOG("Mount table reconstruction failed, errno=" << error);
        // IsConnected goes by the table, so a mount without its entry would look disconnected; it
        // is taken down again.
        mounter.Unmount(mountPoint.c_str(), 0);
        RemoveMountDirectory(mountPoint);
        return result(MountTableNotUpdated);
    }
    return result(Success);
}

// Unmounts if connected, then removes the entry and the directories. A share that is not connected
// is no error: leftovers of it are still cleared and the result is Success.
NetworkDisk::ReturnCode NetworkDisk::Disconnect(bool const& force)
{
    Key key(m_lock);
    auto result = [this](ReturnCode code) { return m_lastReturnCode = code; };
    std::string const mountPoint = SystemMountPoint();
    // Only the server and share names matter here, as they form the paths; a LogonFailure from the
    // credentials must not prevent a disconnect.
    if (CheckNames() == BadNetworkName)
        return result(BadNetworkName);
    std::string const remote = narrow(ComposeRemoteName());
    if (IsConnected()) {
        // When the unmount fails, the table and the directory stay as they are, since the share is
        // still in use. With force, MNT_FORCE is passed on.
        if (int const error = Mounter::Get().Unmount(mountPoint.c_str(), force ? MNT_FORCE : 0); error != 0) {
            NETDISK_LOG("Unmount of share " << remote.c_str() << " failed, errno=" << error);
            return result(GetReturnCode(static_cast<unsigned>(error)));
        }
    }

    {
        qor::checked_lock const table(mountTableLock);
        std::string const tablePath = MountTablePath();
        struct stat st {};
        bool const present = ::lstat(tablePath.c_str(), &st) == 0;
        // Nothing to rewrite where the kernel keeps the table or none is kept.
        if (present && !S_ISLNK(st.st_mode)) {
            std::string const temporaryPath = tablePath + "_tmp";
            FILE* in = ::setmntent(tablePath.c_str(), "r");
            // A stale temporary table from an earlier crash goes first: the
            // new one is made exclusively, so it is nobody else's file.
            ::unlink(temporaryPath.c_str());
            // The new table takes over the permission bits of the old one, less what the umask
            // removes. It lies beside the old one, so the rename stays within one directory.
            int const fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
            FILE* out = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
            if (!in || !out) {
                // Saved first, because the closing calls below may change errno.
                int const error = errno;
                if (in)
                    ::endmntent(in);
                // Once fdopen succeeds the stream owns the descriptor, and fclose closes both; the
                // bare descriptor is closed only when there is no stream.
                if (out)
                    std::fclose(out);
                else if (fd >= 0)
                    ::close(fd);
                // Removes the temporary table only if this call created it.
                if (fd >= 0)
                    ::unlink(temporaryPath.c_str());
                NETDISK_LOG("Mount table reconstruction failed, errno=" << error);
                return result(MountTableNotUpdated);
            }
            mntent entry{};
            char buffer[4096];
            bool written = true;
            // Drops entries by the same test IsConnected uses, remote name or mount point, so that
            // none is left for it to find. The others are copied in order, and the first failed
            // write ends the loop.
            while (written && ::getmntent_r(in, &entry, buffer, sizeof buffer))
                if (remote != entry.mnt_fsname && mountPoint != entry.mnt_dir)
                    written = ::addmntent(out, &entry) == 0;
            written = written && std::fflush(out) == 0 && ::fsync(::fileno(out)) == 0;
            int const error = errno;
            ::endmntent(in);
            // fclose stands first so that it runs even after a failed write; it can also report an
            // error of its own.
            written = std::fclose(out) == 0 && written;
            if (!written) {
                NETDISK_LOG("Mount table reconstruction failed, errno=" << error);
                ::unlink(temporaryPath.c_str());
                return result(MountTableNotUpdated);
            }
            // One rename: the table is never missing, and a crash leaves the
            // old or the new one whole.
            if (::rename(temporaryPath.c_str(), tablePath.c_str()) != 0) {
                NETDISK_LOG("Renaming failed, renaming backup mount table to current mount table");
                ::unlink(temporaryPath.c_str());
                return result(MountTableNotUpdated);
            }
        }
    }
    // Comes last, when the share is off the mount point. A directory that cannot be removed is
    // only logged and does not change the result.
    RemoveMountDirectory(mountPoint);
    return result(Success);
}

} // namespace Os
