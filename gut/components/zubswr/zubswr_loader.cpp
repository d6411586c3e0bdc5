/*
 * Serves software images to devices over TCP and, on the other side, finds such a server and
 * downloads an image from it. A serving loader answers discovery datagrams through its raw
 * handlers, while one low-priority thread accepts connections and gives each admitted one a
 * detached upload thread, which Shutdown waits for. A download goes from multicast discovery
 * through a connect and a four-byte code to a stream of bytes that ends when the server closes.
 * Those bytes go to a temporary place and to a checking thread, and reach the caller's stream only
 * after the check found them whole.
 */
#include "zubswr/zubswr_loader.h"

#include "system/application/gutapplication.h"
#include "system/net/stream.h"
#include "system/os/osfilesystem.h"
#include "system/os/oslock.h"
#include "system/os/ospath.h"
#include "system/os/osthread.h"
#include "system/qorlib/byte_order.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "zubnet/udpstream/zubnet_udplistener.h"
#include "zubnet/udpstream/zubnet_udpstream.h"
#include "zubswr/zubswr.h"
#include "zubswr/zubswr_image.h"
#include "zubswr/zubswr_log.h"
#include "zubswr/zubswr_message.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <thread>
#include <utility>

namespace ZubSwr {

namespace {

constexpr std::size_t LoaderMulticastTtl = 64;
constexpr unsigned int ServerStack = 8192;
constexpr unsigned int ListenBacklog = 128;
// A failed accept that is no cancellation (descriptors run out) is tried
// again after this, rather than at once.
constexpr unsigned int AcceptBackoffMs = 100;
// What the download writes to its file, and checks, at a time: large, as
// each block wakes the check's thread and may find it still on the last one;
// at 64 KiB those waits took a third of a transfer's time.
constexpr unsigned int CopyBlock = 1048576;

// The path between double quotes, as the log lines show it.
struct Quoted {
    // A reference, so the path has to live until the log statement that shows it is done.
    qor::string<wchar_t> const& path;
};

qor::text_base<char>& operator<<(qor::text_base<char>& text, Quoted quoted)
{
    return text << "\"" << quoted.path.c_str() << "\"";
}

// Closes a file handle when it goes.
class FileHandle {
public:
    explicit FileHandle(Os::file_handle handle) : m_handle(handle) {}
    ~FileHandle()
    {
        if (IsValid())
            Os::file_close(m_handle);
    }
    // A copy would close the same handle a second time.
    FileHandle(FileHandle const&) = delete;
    FileHandle& operator=(FileHandle const&) = delete;

    bool IsValid() const { return m_handle != Os::file_invalid_handle; }
    Os::file_handle Get() const { return m_handle; }

private:
    Os::file_handle m_handle;
};

qor::string<wchar_t> TemporaryDirectory()
{
    if (GutApplication const* application = GutApplication::Get())
        return application->GetTempDirectory();
    // An unset and an empty TMPDIR are treated alike: both give /tmp.
    char const* tmpdir = std::getenv("TMPDIR");
    return qor::string<wchar_t>(tmpdir && *tmpdir ? tmpdir : "/tmp");
}

// Where a download's bytes wait for their check: a file beside the output
// that is renamed over it once whole, or else a file in the temporary
// directory that no one else can open and that goes with its handle. Neither
// leaves a part of an image behind.
class ImageFile {
public:
    // Writes to the replacement, a file that make_replacement_pathname made,
    // when there is one and it opens.
    ImageFile(qor::string<wchar_t> replacement, qor::string<wchar_t> const& directory)
    {
        if (!replacement.empty()) {
            m_handle = Os::file_open(replacement.c_str(), Os::mode_write);
            if (m_handle != Os::file_invalid_handle) {
                // Set only after the open succeeded, since IsReplacement goes by this path alone.
                m_path = std::move(replacement);
                return;
            }
            // The replacement cannot be opened, so its file is removed here and the download falls
            // back to the temporary directory.
            Os::file_delete(replacement.c_str());
        }
        m_directory = directory;
        qor::string<wchar_t> const path = Os::make_unique_pathname(directory.c_str());
        if (path.empty())
            return;
        m_handle = Os::file_open(path.c_str(), Os::mode_read_write);
        // The name goes while the handle stays open: the bytes remain reachable through the handle
        // and vanish when it closes, even if the program dies. From here on Where can give only
        // the directory.
        Os::file_delete(path.c_str());
    }
    ~ImageFile()
    {
        if (IsValid())
            Os::file_close(m_handle);
        // Reached with a path only while the replacement has not been renamed: after a refused or
        // broken download, or a failed rename. After a Replace that renamed the file, neither a
        // handle nor a path is left to clean up.
        if (IsReplacement())
            Os::file_delete(m_path.c_str());
    }
    ImageFile(ImageFile const&) = delete;
    ImageFile& operator=(ImageFile const&) = delete;

    bool IsValid() const { return m_handle != Os::file_invalid_handle; }
    bool IsReplacement() const { return !m_path.empty(); }
    Os::file_handle Handle() const { return m_handle; }
    // The file written, or the directory of one without a name.
    qor::string<wchar_t> const& Where() const { return IsReplacement() ? m_path : m_directory; }

    // Puts the written replacement in place of the file, which writes on at its end.
    bool Replace(qor::file_ostream& file)
    {
        // A rename swaps the whole file in at once, so a reader of the output's name finds either
        // the old file or the complete new one.
        if (!Os::file_rename(m_path.c_str(), file.filename().c_str()))
            return false;
        // The file now bears the output's name. With the old path forgotten, the destructor no
        // longer tries to delete it.
        m_path.clear();
        // The handle's ownership passes to the stream, and the invalid value left here keeps the
        // destructor from closing it as well.
        return file.adopt(std::exchange(m_handle, Os::file_invalid_handle));
    }

private:
    Os::file_handle m_handle = Os::file_invalid_handle;
    qor::string<wchar_t> m_path;
    qor::string<wchar_t> m_directory;
};

// The image check on a thread of its own, one block behind the receives,
// so that the receiving thread only copies: the check inflates and sums
// every byte, about as much work again as taking them in.
class CheckBeside {
public:
    CheckBeside() : m_worker([this] { Work(); }) {}
    ~CheckBeside()
    {
        {
            // The flag is set under the lock so that the worker cannot miss it between testing its
            // condition and going to sleep. A block already handed over is still checked before
            // the worker ends, so the caller's bytes must outlive this object.
            qor::checked_lock const hold(m_lock);
            m_stop = true;
        }
        m_wake.notify_one();
        m_worker.join();
    }
    CheckBeside(CheckBeside const&) = delete;
    CheckBeside& operator=(CheckBeside const&) = delete;

    // Takes the next bytes once the check is done with the last ones, which
    // the caller may then fill again; these stay untouched until the next
    // call has returned.
    void Feed(std::uint8_t const* data, std::size_t size)
    {
        // A non-null m_data means that the worker still owns a block. This holds one block at
        // most, so a caller faster than the check is held back here rather than queueing more.
        // With blocks A and B in turn, handing over B returns once A is done, and A can be filled
        // again.
        qor::checked_lock hold(m_lock);
        while (m_data)
            m_done.wait(hold.native());
        m_data = data;
        m_size = size;
        m_wake.notify_one();
    }
    ImageCheck::Result Finish()
    {
        // Once m_data is null the worker only waits, so the verdict can be taken on the calling
        // thread without a race on m_check. It covers what was fed before the call, so the last
        // Feed must have returned by then.
        qor::checked_lock hold(m_lock);
        while (m_data)
            m_done.wait(hold.native());
        return m_check.Finish();
    }

private:
    void Work()
    {
        qor::checked_lock hold(m_lock);
        for (;;) {
            // Tested in a loop, as a condition variable may wake without a reason.
            while (!m_stop && !m_data)
                m_wake.wait(hold.native());
            // Leaves only when stopping with no block pending; a pending block is taken first,
            // even after the stop flag is set.
            if (!m_data)
                return;
            std::uint8_t const* const data = m_data;
            std::size_t const size = m_size;
            // The check runs outside the lock. m_data stays set meanwhile, and that is what keeps
            // Feed and Finish waiting.
            hold.unlock();
            // The returned false can be dropped: the check remembers its first failure, ignores
            // later bytes and reports that failure from Finish.
            m_check.Feed(data, size);
            hold.lock();
            // Gives the block back to the caller, so it must come after the check has read the
            // last byte.
            m_data = nullptr;
            m_done.notify_one();
        }
    }

    // Fed by the worker outside the lock; finished once nothing waits to be fed.
    ImageCheck m_check;
    // A leaf.
    qor::checked_mutex m_lock;
    // The worker waits on m_wake and the feeding thread on m_done. With one waiter on each,
    // notify_one is enough.
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::uint8_t const* m_data GUT_GUARDED_BY(m_lock) = nullptr;
    std::size_t m_size GUT_GUARDED_BY(m_lock) = 0;
    bool m_stop GUT_GUARDED_BY(m_lock) = false;
    // Declared last, because the thread starts in the constructor and uses the members above at
    // once; they have to be built before it.
    std::thread m_worker;
};

// Copies what the stream holds of the datagram into the array and returns the count. An empty or
// negative size gives 0, which the reply decoder then judges, and a larger size is cut to the
// array's capacity.
std::size_t TakeDatagram(Net::Stream& stream, std::uint8_t (&bytes)[Net::UdpStream::Capacity])
{
    std::int32_t const size = stream.isize();
    if (size <= 0)
        return 0;
    std::size_t const n = std::min<std::size_t>(static_cast<std::size_t>(size), sizeof bytes);
    stream.read(bytes, static_cast<unsigned int>(n));
    return n;
}

} // namespace

FileMap const& GetFileMap()
{
    // Built at the first call and kept for the life of the program. The application object must
    // exist by then: without it the path stays empty for good, and although the code is found in
    // the map, UploadFile turns the request down.
    static FileMap const map = [] {
        FileMap files;
        qor::string<wchar_t> path;
        if (GutApplication const* application = GutApplication::Get())
            path = application->GetImageDirectory() + L"/rx5200/rx5k.tar.gz";
        files.emplace(NodeImageCode, path);
        return files;
    }();
    return map;
}

// ---------------------------------------------------------------- discovery handlers

bool Loader::DiscoverHandler::HandleRawMessage(Net::Stream& stream)
{
    Os::Log::Context const& context = LoaderLogContext();
    std::uint16_t magic = 0;
    stream >> magic;
    // A datagram too short for the magic fails the stream test. Either way no answer goes out, so
    // the sender sees only silence.
    if (!stream.igood() || magic != DiscoverMagic) {
        OS_LOG(context, Os::Log::Error, "Bad magic " << static_cast<unsigned int>(magic));
        return true;
    }
    OS_LOG(context, Os::Log::Debug, "Received software repository server discover");
    std::array<std::uint8_t, 4> const answer = EncodeDiscoverAnswer(magic);
    stream.oflush();
    stream.write(answer.data(), static_cast<unsigned int>(answer.size()));
    stream.ocommit();
    return true;
}

bool Loader::LegacyHandler::HandleRawMessage(Net::Stream& stream)
{
    Os::Log::Context const& context = LoaderLogContext();
    std::uint16_t word = 0;
    stream >> word;
    // Works as the discover handler does, with a fixed word in and a fixed answer out.
    if (!stream.igood() || word != LegacyWord) {
        OS_LOG(context, Os::Log::Error, "Invalid slice " << static_cast<unsigned int>(word));
        return true;
    }
    OS_LOG(context, Os::Log::Debug, "Received legacy software repository server discover");
    std::array<std::uint8_t, 4> const answer = EncodeLegacyAnswer();
    stream.oflush();
    stream.write(answer.data(), static_cast<unsigned int>(answer.size()));
    stream.ocommit();
    return true;
}

// ---------------------------------------------------------------- lifecycle

Loader::Loader(Framework& owner) : m_owner(owner)
{
    LoaderLogContext();
}

Loader::~Loader()
{
    // The server thread and the uploads hold a plain pointer to this loader, so they have to end
    // before its members go.
    Shutdown();
}

Net::Address Loader::GetListenAddress() const
{
    return m_listening.IsValid() ? m_listening.GetAddress() : Net::Address();
}

bool Loader::Initialize()
{
    qor::checked_lock const lifecycle(m_lifecycle);
    // A repeated call succeeds without registering or listening again.
    if (m_initialized.load())
        return true;
    // A program that does not serve needs no group, handler or socket; its loader can still
    // download. Without a server thread, Shutdown has nothing to release for it.
    if (!m_owner.IsServing()) {
        m_initialized.store(true);
        return true;
    }
    ZubNet::Framework& lan = m_owner.GetLan();
    ZubNet::Server& server = lan.GetServer();
    // The first step, so a failure here leaves nothing to undo. Each later failure goes through
    // Release.
    if (!lan.GetUdpListener().JoinGroup(ReloadGroup))
        return false;
    // The second registration is tried only if the first held, so legacy being true means that
    // both are in place. If only the first held, Release drops that one and leaves the group.
    bool const discover = server.RegisterRaw(DiscoverType, m_discoverHandler);
    bool const legacy = discover && server.RegisterRaw(LegacyType, m_legacyHandler);
    if (!legacy) {
        Release(discover, false);
        return false;
    }
    // The adapter's own address: the repository serves the LAN and no other network.
    Os::NetworkAdapter const adapter = lan.GetAdapter().GetCurrentAdapter();
    Net::Address const at(adapter.GetAddress(), lan.GetPort());
    // Address reuse lets a restarted server bind while connections of the earlier run still linger
    // in the system.
    if (!m_listening.Open(Net::Socket::Tcp) || !m_listening.SetAddressReuse(true) || !m_listening.Bind(at) ||
        !m_listening.Listen(ListenBacklog)) {
        OS_LOG(LoaderLogContext(), Os::Log::Error,
               "Cannot listen at " << at << ": " << m_listening.GetErrorString().c_str());
        Release(true, true);
        return false;
    }
    OS_LOG(LoaderLogContext(), Os::Log::Debug, "Software repository server listening on port " << lan.GetPort());
    // Both flags are set before the thread starts: Serve loops only while m_initialized is true
    // and would otherwise return at once.
    m_stopping.store(false);
    m_initialized.store(true);
    try {
        m_serverThread =
            std::make_unique<Os::Thread>(&ServerMain, this, "Sofware Reload Server", Os::Thread::PriorityLowest,
                                         Os::Thread::DefaultSlice, ServerStack);
    } catch (qor::exception const& e) {
        OS_LOG(LoaderLogContext(), Os::Log::Error, "Cannot start the repository server: " << e.gwhat().c_str());
        // No thread runs, so the mark is taken back and a later Initialize starts from the
        // beginning.
        m_initialized.store(false);
        Release(true, true);
        return false;
    }
    return true;
}

void Loader::Release(bool discover, bool legacy)
{
    ZubNet::Framework& lan = m_owner.GetLan();
    // Left without a condition, as each caller has joined the group before it calls this.
    lan.GetUdpListener().LeaveGroup(ReloadGroup);
    ZubNet::Server& server = lan.GetServer();
    if (discover)
        server.UnregisterRaw(DiscoverType);
    if (legacy)
        server.UnregisterRaw(LegacyType);
    m_listening.Close();
}

void Loader::Shutdown()
{
    qor::checked_lock const lifecycle(m_lifecycle);
    // Takes the mark and clears it in one step, which also ends the loop in Serve. A second call
    // finds false and returns.
    if (!m_initialized.exchange(false))
        return;
    if (!m_serverThread)
        return;
    // Set before the cancel, so that the accept it wakes is not taken for a failure and followed
    // by the back-off sleep. Uploads read the same flag before each block.
    m_stopping.store(true);
    m_listening.Cancel();
    // The thread goes before the uploads are counted out below: afterwards nobody adds to
    // m_active, so the list can only shrink.
    m_serverThread.reset();
    Release(true, true);
    // No upload outlives the loader it reads: each is woken from its wait
    // and stops before its next block.
    qor::checked_lock hold(m_uploadsLock);
    for (Net::Socket& socket : m_active)
        socket.Cancel();
    // The wait gives up the lock, which EndUpload needs to take its socket off the list.
    while (!m_active.empty())
        m_uploadsDone.wait(hold.native());
}

// ---------------------------------------------------------------- server side

unsigned int Loader::ServerMain(void* loader)
{
    static_cast<Loader*>(loader)->Serve();
    return 0;
}

void Loader::Serve()
{
    Os::Log::Context const& context = LoaderLogContext();
    while (m_initialized.load()) {
        Net::Address from;
        Net::Socket socket = m_listening.Accept(from, Os::Infinite);
        if (!socket.IsValid()) {
            // During a shut-down the loop goes straight back to its condition; any other failure
            // pauses first, so that a lasting one does not spin the thread.
            if (!m_stopping.load())
                Os::Thread::Sleep(AcceptBackoffMs);
            continue;
        }
        // The connection is entered in the list before its thread exists, so a shut-down also
        // waits for an upload that was accepted but has not yet begun to run.
        if (!BeginUpload(socket)) {
            OS_LOG(context, Os::Log::Warning, "Too many uploads, refusing " << from);
            socket.Close();
            continue;
        }
        // Owned by the upload thread once it starts. If it cannot start, the branch below closes
        // the socket, takes it off the list and deletes the record itself.
        auto* data = new UploadData{from, socket, this};
        if (!Os::Thread::StartDetached("", [data] { UploadMain(data); })) {
            OS_LOG(context, Os::Log::Error, "Cannot start an upload to " << from);
            socket.Close();
            EndUpload(socket);
            delete data;
        }
    }
}

bool Loader::BeginUpload(Net::Socket const& socket)
{
    qor::checked_lock const hold(m_uploadsLock);
    if (m_active.size() >= MaxUploads)
        return false;
    m_active.push_back(socket);
    // Mirrors the list's size in an atomic, so that it can be read without the lock. EndUpload
    // updates it the same way.
    m_uploads.store(static_cast<unsigned int>(m_active.size()));
    return true;
}

void Loader::EndUpload(Net::Socket const& socket)
{
    qor::checked_lock const hold(m_uploadsLock);
    std::erase(m_active, socket);
    m_uploads.store(static_cast<unsigned int>(m_active.size()));
    // Wakes a Shutdown that waits for the list to empty; it tests the list again each time.
    m_uploadsDone.notify_all();
}

unsigned int Loader::UploadMain(void* pointer)
{
    // Takes over the record that Serve allocated, which is then freed on whichever path this
    // function ends.
    std::unique_ptr<UploadData> data(static_cast<UploadData*>(pointer));
    Os::Log::Context const& context = LoaderLogContext();
    // An exception leaving a detached thread would end the program, and it would skip EndUpload,
    // without which Shutdown waits for ever.
    try {
        OS_LOG(context, Os::Log::Debug, "Uploading software image to " << data->peer);
        std::uint8_t bytes[4];
        // The request is exactly four bytes. Fewer within the time-out counts as a failure, and
        // the connection closes without an answer.
        if (data->socket.Receive(bytes, sizeof bytes, CodeTimeout) != static_cast<int>(sizeof bytes)) {
            OS_LOG(context, Os::Log::Error,
                   "Code receive failure from " << data->peer << ": " << data->socket.GetErrorString().c_str());
        } else {
            // Most significant byte first, as Request writes it: the bytes 00 00 01 02 give 258.
            // The map's keys are signed, so FF FF FF FF is looked up as -1.
            unsigned int const code = qor::get_be32(bytes, 0);
            FileMap const& files = data->loader->GetFiles();
            if (!files.count(static_cast<std::int32_t>(code)))
                OS_LOG(context, Os::Log::Error, "Unknown command " << code << " from " << data->peer);
            else
                UploadFile(data.get(), code);
        }
    } catch (qor::exception const& e) {
        OS_LOG(context, Os::Log::Error, "Upload error: " << e.gwhat().c_str());
    } catch (std::exception const& e) {
        OS_LOG(context, Os::Log::Error, "Upload error: " << e.what());
    }
    data->socket.Close();
    // Comes after the last use of the loader: once the list is empty, Shutdown can return and the
    // loader may be destroyed.
    data->loader->EndUpload(data->socket);
    return 0;
}

// Sends the bare bytes of the file, with no length or status before them. Each path returns 0; a
// failure shows only in the log and, to the client, as a connection that ends early, which its
// image check has to notice.
unsigned int Loader::UploadFile(UploadData* data, unsigned int code)
{
    Os::Log::Context const& context = LoaderLogContext();
    try {
        OS_LOG(context, Os::Log::Debug, "Handling file image request from " << data->peer);
        FileMap const& files = data->loader->GetFiles();
        auto const found = files.find(static_cast<std::int32_t>(code));
        // A known code with an empty path, as GetFileMap makes without an application, is refused
        // like an unknown one.
        if (found == files.end() || found->second.empty()) {
            OS_LOG(context, Os::Log::Error,
                   "File code " << qor::text_base<char>().add_hex(code, 8).c_str() << "not found in image cache");
            return 0;
        }
        qor::string<wchar_t> const& path = found->second;
        FileHandle const file(Os::file_open(path.c_str(), Os::mode_read));
        if (!file.IsValid()) {
            OS_LOG(context, Os::Log::Error, "Cannot open image file " << Quoted{path} << " for reading");
            return 0;
        }
        Os::file_offset const size = Os::file_size(file.Get());
        if (size < 0) {
            OS_LOG(context, Os::Log::Error, "Unable to determine size of image file " << Quoted{path});
            return 0;
        }
        // One block for the whole file, however large.
        std::unique_ptr<std::uint8_t[]> const buffer(new std::uint8_t[UploadBlock]);
        // Read once, so a changed time-out applies from the next upload on.
        millisecs const sendTimeout = data->loader->m_sendTimeout.load();
        // The size was taken once, before the loop: bytes appended later are not sent, and a file
        // that shrinks meanwhile ends in a short read and stops the upload. An empty file sends
        // nothing and still counts as complete.
        for (std::uint64_t left = static_cast<std::uint64_t>(size); left > 0;) {
            // Bounds how long a shut-down waits: at most the block in hand is finished, and its
            // send is woken by the cancel.
            if (data->loader->m_stopping.load())
                return 0;
            std::size_t const want = static_cast<std::size_t>(std::min<std::uint64_t>(left, UploadBlock));
            if (Os::file_read(buffer.get(), want, file.Get()) != want) {
                OS_LOG(context, Os::Log::Error, "Error reading image file " << Quoted{path});
                return 0;
            }
            // The send waits for the client within its time-out, never in a loop of its own.
            int const sent = data->socket.Send(buffer.get(), want, sendTimeout);
            // A count short of the block, even zero, means that the time ran out; a negative one
            // is a socket error. Both give up, as the client cannot ask for the rest.
            if (sent != static_cast<int>(want)) {
                OS_LOG(context, Os::Log::Error,
                       "Image send failure to " << data->peer << ": "
                                                << (sent >= 0 ? "timed out" : data->socket.GetErrorString().c_str()));
                return 0;
            }
            left -= want;
        }
        OS_LOG(context, Os::Log::Information, "Software image upload to " << data->peer << " complete");
    } catch (qor::exception const& e) {
        OS_LOG(context, Os::Log::Error, "Upload error: " << e.gwhat().c_str());
    } catch (std::exception const& e) {
        OS_LOG(context, Os::Log::Error, "Upload error: " << e.what());
    }
    return 0;
}

// ---------------------------------------------------------------- client side

Net::Address Loader::DiscoverServer(unsigned int timeout)
{
    Os::Log::Context const& context = LoaderLogContext();
    ZubNet::Framework& lan = m_owner.GetLan();
    if (!lan.IsInitialized())
        return Net::Address();
    OS_LOG(context, Os::Log::Debug, "Discovering repository server");
    Os::NetworkAdapter const adapter = lan.GetAdapter().GetCurrentAdapter();
    Net::Socket socket;
    // Port 0 lets the system choose a free port, so the replies come to this socket and do not mix
    // with those of the LAN listener. Binding to the adapter's address keeps discovery on that
    // network.
    if (!socket.Open(Net::Socket::Udp) || !socket.SetMulticastTtl(LoaderMulticastTtl) ||
        !socket.Bind(Net::Address(adapter.GetAddress(), 0)) || !socket.JoinMulticastGroup(ReloadGroup)) {
        OS_LOG(context, Os::Log::Error, "Discovery socket failure: " << socket.GetErrorString().c_str());
        return Net::Address();
    }
    std::uint16_t const port = lan.GetPort();
    ZubNet::UdpStream stream(lan);
    stream.SetSocket(socket);
    stream.SetAddress(Net::Address(ReloadGroup, port));
    stream.SetTimeout(timeout);
    std::array<std::uint8_t, 4> const discover = EncodeDiscover();
    stream.oflush();
    stream.write(discover.data(), static_cast<unsigned int>(discover.size()));
    stream.ocommit();

    // The host that ordered the reload, or 0 if none did. It is preferred below, as other servers
    // on the network may answer first.
    Net::HostIp const preferred = m_owner.GetController().GetReloadSource();
    Net::Address first;
    // One deadline for all replies together, so stray or malformed ones cannot prolong the search:
    // with a time-out of 1000, a bad reply after 300 leaves 700 for the next receive.
    Os::Deadline const deadline(timeout);
    for (;;) {
        stream.SetTimeout(deadline.Remaining());
        if (!stream.Receive(0u)) {
            // A server other than the preferred one is returned only here, after the time has run
            // out. With no valid reply at all, the result is an invalid address.
            if (!first.IsValid())
                OS_LOG(context, Os::Log::Warning, "Server reply timeout");
            return first;
        }
        Net::Address const from = stream.GetAddress();
        std::uint8_t bytes[Net::UdpStream::Capacity];
        std::size_t const size = TakeDatagram(stream, bytes);
        DiscoverReply const reply = DecodeDiscoverAnswer(bytes, size);
        // In the bad cases, continue goes on with the receive loop, so one wrong reply does not
        // end the search.
        switch (reply.status) {
        case DiscoverReply::Short:
            OS_LOG(context, Os::Log::Error, "Malformed reply from " << from);
            continue;
        case DiscoverReply::WrongType:
            OS_LOG(context, Os::Log::Error, "Invalid reply message type" << static_cast<unsigned int>(reply.value));
            continue;
        case DiscoverReply::WrongMagic:
            OS_LOG(context, Os::Log::Error, "Invalid reply magic " << static_cast<unsigned int>(reply.value));
            continue;
        case DiscoverReply::Valid:
            break;
        }
        // Only the host is taken from the reply. The repository listens on the LAN port, whatever
        // port the reply was sent from.
        Net::Address const server(from.GetHostIp(), port);
        // Without a preference the first valid reply wins. With host A preferred, a reply from B
        // is kept and the wait goes on: if A answers in time A is returned, otherwise B.
        if (preferred == 0 || from.GetHostIp() == preferred)
            return server;
        if (!first.IsValid())
            first = server;
    }
}

Net::Socket Loader::Request(unsigned int code, Net::Address& server)
{
    Os::Log::Context const& context = LoaderLogContext();
    // A valid address passed in skips discovery. Otherwise each attempt sends a new discover, in
    // case a datagram was lost, and the server found is left in the caller's variable for its log
    // lines.
    for (unsigned int attempt = 0; attempt < DiscoverAttempts && !server.IsValid(); ++attempt)
        server = DiscoverServer(DiscoverTimeout);
    if (!server.IsValid()) {
        OS_LOG(context, Os::Log::Error, "Software repository server not found");
        // An invalid socket is the sign of failure; the reason is already in the log.
        return Net::Socket();
    }
    Net::Socket socket;
    if (!socket.Open(Net::Socket::Tcp) || !socket.Connect(server, ConnectTimeout)) {
        OS_LOG(context, Os::Log::Error,
               "Connection to server " << server << " failed: " << socket.GetErrorString().c_str());
        return Net::Socket();
    }
    std::uint8_t request[4];
    // The byte order UploadMain reads.
    qor::put_be32(request, 0, static_cast<std::uint32_t>(code));
    if (socket.Send(request, sizeof request, CodeSendTimeout) != static_cast<int>(sizeof request)) {
        OS_LOG(context, Os::Log::Error, "Device code transmit to server " << server << " failed");
        return Net::Socket();
    }
    return socket;
}

bool Loader::Download(unsigned int code, qor::ostream& out)
{
    // A plain stream has no file to rename over, so the image is copied into it after the check.
    return Fetch(code, out, nullptr);
}

bool Loader::Download(unsigned int code, qor::file_ostream& out)
{
    // Only a file that holds nothing can be replaced without losing a byte.
    bool const empty = out.is_open() && out.ogood() && out.written() == 0;
    // A file already written to gets the image added by copying, as a plain stream does.
    return Fetch(code, out, empty ? &out : nullptr);
}

// Both downloads end here: request, receive into the image file and the check, then hand on what
// was found whole. The output gets nothing before the verdict, so a failure up to there leaves it
// as it was, and the image's destructor removes the partial file.
bool Loader::Fetch(unsigned int code, qor::ostream& out, qor::file_ostream* file)
{
    Os::Log::Context const& context = LoaderLogContext();
    try {
        Net::Address server;
        // Asked for first, so that no file is made when there is no server.
        Net::Socket socket = Request(code, server);
        if (!socket.IsValid())
            return false;
        ImageFile image(file ? Os::make_replacement_pathname(file->filename().c_str()) : qor::string<wchar_t>(),
                        TemporaryDirectory());
        if (!image.IsValid()) {
            OS_LOG(context, Os::Log::Error, "Cannot make a temporary file in " << Quoted{image.Where()});
            return false;
        }

        // The receives land one after another in a block that goes to the
        // file, and to the check, when it is full; the next receives fill
        // the other block meanwhile.
        std::unique_ptr<std::uint8_t[]> const blocks(new std::uint8_t[2 * CopyBlock]);
        std::uint8_t* block = blocks.get();
        // Declared after the blocks and so destroyed before them: on an early return its
        // destructor waits for the worker, which may still be reading one of them.
        CheckBeside check;
        std::uint64_t total = 0;
        std::size_t fill = 0;
        // Writes the filled part of the block, hands it to the check and changes to the other
        // half. With nothing filled it does nothing, as when the server closes right after a
        // flush.
        auto flush = [&] {
            if (fill == 0)
                return true;
            if (Os::file_write(block, fill, image.Handle()) != fill) {
                OS_LOG(context, Os::Log::Error, "Cannot write the image to " << Quoted{image.Where()});
                return false;
            }
            check.Feed(block, fill);
            // Feed returned, so the check is done with the other half, which can now be
            // overwritten; the half just handed over must not be touched until the next Feed
            // returns.
            block = block == blocks.get() ? blocks.get() + CopyBlock : blocks.get();
            total += fill;
            fill = 0;
            return true;
        };
        for (;;) {
            // Leaves room for at least one DownloadBlock, which the clamp below needs, as its
            // lower bound must not exceed its upper.
            if (CopyBlock - fill < DownloadBlock && !flush())
                return false;
            // Receives whose bytes the socket already holds are taken in one
            // call: the same bytes, and no wait, as that many receives of a
            // block each, one after another, without a system call each.
            std::size_t const room = (CopyBlock - fill) / DownloadBlock * DownloadBlock;
            std::size_t const held = socket.GetPendingReadLength() / DownloadBlock * DownloadBlock;
            // Whole blocks only: with two and a half blocks pending, two are asked for; with none
            // pending, one, which may wait; with more than fits, as many as there is room for.
            std::size_t const want = std::clamp<std::size_t>(held, DownloadBlock, room);
            int const n = socket.Receive(block + fill, want, ReceiveTimeout);
            // The server's close is the only end mark there is, so it says nothing about whether
            // the image is whole; the check decides that.
            if (n == Net::Socket::GracefulShutdown)
                break;
            // The time-out counts for each receive anew, so a slow but steady transfer goes on
            // however long it takes.
            if (n <= 0) {
                OS_LOG(context, Os::Log::Error,
                       "Error downloading image for device code "
                           << code << " from server " << server << ": "
                           << (n == 0 ? "no data within the time-out" : socket.GetErrorString().c_str()));
                return false;
            }
            fill += static_cast<std::size_t>(n);
        }
        // The last, partly filled block.
        if (!flush())
            return false;
        // Waits for the block just flushed, so the verdict covers all the bytes received.
        ImageCheck::Result const verdict = check.Finish();
        if (verdict != ImageCheck::Complete) {
            OS_LOG(context, Os::Log::Error,
                   "Refused image for device code " << code << " from server " << server << " (" << total
                                                    << " bytes): " << ImageCheck::Text(verdict));
            return false;
        }

        // Whole: hand it on.
        if (image.IsReplacement()) {
            // Nothing is copied on this way: the checked file itself becomes the output.
            if (!image.Replace(*file)) {
                OS_LOG(context, Os::Log::Error, "Cannot put the image in place of " << Quoted{file->filename()});
                return false;
            }
            return true;
        }
        // The handle stands at the end after the writes, so it goes back to the start to read the
        // image again.
        if (Os::file_seek(image.Handle(), 0, 0) != 0) {
            OS_LOG(context, Os::Log::Error, "Cannot read back the image from " << Quoted{image.Where()});
            return false;
        }
        for (std::uint64_t left = total; left > 0;) {
            std::size_t const want = static_cast<std::size_t>(std::min<std::uint64_t>(left, CopyBlock));
            // Both blocks are free by now, since the check has finished, so the current one serves
            // for the copy.
            if (Os::file_read(block, want, image.Handle()) != want) {
                OS_LOG(context, Os::Log::Error, "Cannot read back the image from " << Quoted{image.Where()});
                return false;
            }
            out.write(block, static_cast<unsigned int>(want));
            left -= want;
        }
        if (!out.ogood()) {
            OS_LOG(context, Os::Log::Error, "Cannot write the image for device code " << code);
            return false;
        }
        return true;
    } catch (qor::exception const& e) {
        // Exceptions, a failed allocation among them, become a log line and false, so a caller has
        // one kind of failure to handle.
        OS_LOG(context, Os::Log::Error, "Download error: " << e.gwhat().c_str());
    } catch (std::exception const& e) {
        OS_LOG(context, Os::Log::Error, "Download error: " << e.what());
    }
    return false;
}

} // namespace ZubSwr
