#include "lightinglayer/lumadex/network/lumadex_network_disks.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "security/blowfish/Blowfish.h"
#include "system/application/gutapplication.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/store/comm_object_file.h"
#include "system/os/ospath.h"
#include "system/qorlib/thread_safety.h"
#include "system/xtti/containers.h"

#include <openssl/crypto.h>

#include <sys/random.h>

#include <array>
#include <cerrno>

namespace {

// The cipher key of stored network-disk passwords.
constexpr unsigned int password_key = 3;

Os::Log::Context const& NetworkDisksLogContext()
{
    static Os::Log::Context const context("NetworkDisks", *Lumadex::LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

// A plain block and the key schedule, wiped when they go.
struct PlainBlock {
    std::array<unsigned char, NetworkDiskRecord::BlockBytes> bytes;
    Blowfish_Context context;

    PlainBlock() { Blowfish_Init(&context, &BlowfishKeyList[password_key][1], BlowfishKeyList[password_key][0]); }
    ~PlainBlock()
    {
        OPENSSL_cleanse(bytes.data(), bytes.size());
        OPENSSL_cleanse(&context, sizeof context);
    }
    PlainBlock(PlainBlock const&) = delete;
    PlainBlock& operator=(PlainBlock const&) = delete;
};

bool FillRandom(unsigned char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t const got = ::getrandom(data, size, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

void PutWord(unsigned char* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t GetWord(unsigned char const* at)
{
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
}

qor::gstring DisksPath()
{
    return Os::make_path(GutApplication::Get()->GetPersistentDirectory().c_str(), L"network_disks.%");
}

// Covers each read, change and write of the file; a leaf, under which the
// file's object stream takes only its own locks.
qor::checked_mutex& FileLock()
{
    static qor::checked_mutex lock;
    return lock;
}

Comm::ObjectRef<SavedNetworkDisks> ReadList()
{
    bool badSkip = false;
    return Comm::ObjectRef<SavedNetworkDisks>(
        Comm::ObjectFile::ReadObject(DisksPath(), nullptr, false, 0xFFFFFFFF, throw_off, badSkip).get());
}

// The file holds passwords, deciphered by anyone with the library: its
// owner's alone.
bool WriteList(Comm::ObjectRef<SavedNetworkDisks> const& list)
{
    if (Comm::ObjectFile::WriteObject(Comm::ObjectRef<Comm::Object>(list.get()), DisksPath(), nullptr, false,
                                      Comm::ObjectFile::CurrentFileVersion, throw_off, true,
                                      Comm::ObjectFile::PrivateFileMode))
        return true;
    OS_LOG(NetworkDisksLogContext(), Os::Log::Error, "Network disks not written to " << DisksPath().c_str());
    return false;
}

} // namespace

NetworkDiskRecord::NetworkDiskRecord(Os::NetworkDisk const& disk, bool const& saveConnection)
    : m_serverName(disk.GetServerName()), m_shareName(disk.GetShareName()), m_userName(disk.GetUserName()),
      m_domain(disk.GetDomain()), m_saveConnection(saveConnection), m_savePassword(disk.GetSavePassword())
{
    qor::gstring password = m_savePassword ? qor::gstring(disk.GetPassword()) : qor::gstring();
    if (!SetPassword(password)) {
        OS_LOG(NetworkDisksLogContext(), Os::Log::Warning, "Network disk password not stored");
        SetPassword(qor::gstring());
    }
    OPENSSL_cleanse(password.data(), password.size() * sizeof(wchar_t));
}

bool NetworkDiskRecord::SetPassword(qor::gstring const& password)
{
    if (password.size() > MaxPasswordLength)
        return false;
    PlainBlock block;
    if (!FillRandom(block.bytes.data(), block.bytes.size()))
        return false;
    PutWord(block.bytes.data(), static_cast<std::uint32_t>(password.size()));
    for (std::size_t i = 0; i < password.size(); ++i)
        PutWord(block.bytes.data() + 4 + 4 * i, static_cast<std::uint32_t>(password[i]));
    int const length = Blowfish_GetEncodedLength(BlockBytes);
    auto const size = static_cast<unsigned int>(length);
    qor::vector<unsigned char> enciphered;
    enciphered.resize_capacity(size, 0, size, false);
    Blowfish_Data out{0, enciphered.data()};
    if (Blowfish_Encode(&block.context, block.bytes.data(), BlockBytes, &out, length) != length)
        return false;
    m_encryptedPassword = std::move(enciphered);
    return true;
}

qor::gstring NetworkDiskRecord::GetPassword() const
{
    if (m_encryptedPassword.empty())
        return {};
    if (m_encryptedPassword.size() != BlockBytes) {
        OS_LOG(NetworkDisksLogContext(), Os::Log::Warning, "Stored network disk password of an unknown form");
        return {};
    }
    PlainBlock block;
    Blowfish_Data const in{BlockBytes, const_cast<unsigned char*>(m_encryptedPassword.data())};
    if (Blowfish_Decode(&block.context, &in, BlockBytes, block.bytes.data(), BlockBytes) != BlockBytes)
        return {};
    std::uint32_t const count = GetWord(block.bytes.data());
    if (count > MaxPasswordLength)
        return {};
    qor::gstring password;
    password.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t const c = GetWord(block.bytes.data() + 4 + 4 * i);
        if (c == 0)
            break;
        password.push_back(static_cast<wchar_t>(c));
    }
    return password;
}

NetworkDiskRecord const* SavedNetworkDisks::GetRecord(NetworkDiskRecord const& record) const
{
    for (NetworkDiskRecord const& saved : m_savedDisks)
        if (saved.IsSameDisk(record))
            return &saved;
    return nullptr;
}

NetworkDiskRecord* SavedNetworkDisks::GetRecord(NetworkDiskRecord const& record)
{
    return const_cast<NetworkDiskRecord*>(static_cast<SavedNetworkDisks const*>(this)->GetRecord(record));
}

void SavedNetworkDisks::DeleteRecord(NetworkDiskRecord const& record)
{
    NetworkDiskRecord const* const found = GetRecord(record);
    if (!found)
        return;
    NetDiskList kept;
    for (NetworkDiskRecord const& saved : m_savedDisks)
        if (&saved != found)
            kept.push_back(saved);
    m_savedDisks = std::move(kept);
}

std::list<Os::NetworkDisk> SavedNetworkDisks::GetNetDisks() const
{
    std::list<Os::NetworkDisk> disks;
    for (NetworkDiskRecord const& record : m_savedDisks) {
        Os::NetworkDisk disk(record.m_serverName, record.m_shareName);
        disk.SetUserName(record.m_userName);
        disk.SetDomain(record.m_domain);
        disk.SetSavePassword(record.m_savePassword);
        qor::gstring password = record.GetPassword();
        disk.SetPassword(password);
        OPENSSL_cleanse(password.data(), password.size() * sizeof(wchar_t));
        disks.push_back(disk);
    }
    return disks;
}

bool SavedNetworkDisks::AddOrUpdate(Os::NetworkDisk const& disk, bool saveConnection)
{
    if (disk.GetSavePassword() && disk.GetPassword().size() > NetworkDiskRecord::MaxPasswordLength) {
        OS_LOG(NetworkDisksLogContext(), Os::Log::Error,
               "Network disk password longer than " << NetworkDiskRecord::MaxPasswordLength << " characters refused");
        return false;
    }
    NetworkDiskRecord const record(disk, saveConnection);
    qor::checked_lock const lock(FileLock());
    Comm::ObjectRef<SavedNetworkDisks> list = ReadList();
    if (!list)
        list = new SavedNetworkDisks;
    if (NetworkDiskRecord* const saved = list->GetRecord(record))
        *saved = record;
    else
        list->m_savedDisks.push_back(record);
    return WriteList(list);
}

bool SavedNetworkDisks::Remove(Os::NetworkDisk const& disk)
{
    NetworkDiskRecord const record(Os::NetworkDisk(disk.GetServerName(), disk.GetShareName()), false);
    qor::checked_lock const lock(FileLock());
    Comm::ObjectRef<SavedNetworkDisks> list = ReadList();
    if (!list)
        return true;
    list->DeleteRecord(record);
    return WriteList(list);
}

SavedNetworkDisks SavedNetworkDisks::Load(bool clean, bool& written)
{
    written = true;
    qor::checked_lock const lock(FileLock());
    Comm::ObjectRef<SavedNetworkDisks> list = ReadList();
    if (!list)
        return {};
    if (clean) {
        NetDiskList kept;
        for (NetworkDiskRecord const& record : list.get()->m_savedDisks) {
            if (!record.m_saveConnection)
                continue;
            kept.push_back(record);
            if (!record.m_savePassword)
                kept.back().SetPassword(qor::gstring());
        }
        list->m_savedDisks = std::move(kept);
        written = WriteList(list);
    }
    return *list.get();
}

SavedNetworkDisks SavedNetworkDisks::Load(bool clean)
{
    bool written = false;
    return Load(clean, written);
}

xtti::member_map const NetworkDiskRecord::member_list =
    XTTI_MEMBERS(NetworkDiskRecord, XTTI_MEMBER(m_serverName, 27, 2430), XTTI_MEMBER(m_shareName, 27, 2431),
                 XTTI_MEMBER(m_userName, 27, 2432), XTTI_MEMBER(m_domain, 27, 2433),
                 XTTI_MEMBER(m_saveConnection, 18, 2434), XTTI_MEMBER(m_savePassword, 18, 2435),
                 XTTI_MEMBER(m_encryptedPassword, 1146, 2436), XTTI_BASE(Comm::Object, 54, 2437, L"Comm::Object"));

xtti::member_map const SavedNetworkDisks::member_list = XTTI_MEMBERS(
    SavedNetworkDisks, XTTI_MEMBER(m_savedDisks, 1144, 2438), XTTI_BASE(Comm::Object, 54, 2439, L"Comm::Object"));

// In the order the library has always made them.
XTTI_CLASS(NetworkDiskRecord, NetworkDiskRecord, 1142, "NetworkDiskRecord", NetworkDiskRecord::member_list);
XTTI_CLASS(SavedNetworkDisks, SavedNetworkDisks, 1143, "SavedNetworkDisks", SavedNetworkDisks::member_list, heap);
xtti::typedef_reg NetDiskList_reg(1144, 1145);
XTTI_VECTOR(qor_vectorTNetworkDiskRecordT, NetDiskList, 1145, "qor::vector< NetworkDiskRecord >", 1142);
XTTI_VECTOR(qor_vectorTunsigned_charT, qor::vector<unsigned char>, 1146, "qor::vector< unsigned char >", 17);
