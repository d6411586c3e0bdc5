#pragma once

#include "system/net/address.h"
#include "system/net/socket.h"
#include "system/os/osdeadline.h"
#include "system/qorlib/string.h"
#include "system/qorlib/thread_safety.h"
#include "zubnet/server/zubnet_server.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace qor {
class ostream;
class file_ostream;
}

namespace Os {
class Thread;
}

namespace ZubSwr {

class Framework;

// Device codes to the image files a repository serves.
using FileMap = std::map<std::int32_t, qor::string<wchar_t>>;

// The node's image.
inline constexpr std::int32_t NodeImageCode = static_cast<std::int32_t>(0xFAFA000B);

// The process-wide map: the node's image, below the application's image
// directory, as "rx5200/rx5k.tar.gz"; its path is empty without an
// application object.
FileMap const& GetFileMap();

// The image repository: a serving program answers repository discovery on
// the reload group and sends image files over TCP at the session port, each
// request on a thread of its own; any program can find a repository and
// download an image from it.
//
// An image request is the device code, 32 bits big-endian; the answer is the
// file's bytes, and the close of the connection ends them. A download is
// therefore checked whole before it is handed on (see ImageCheck).
class Loader {
public:
    static constexpr unsigned int DownloadBlock = 1420;
    static constexpr unsigned int UploadBlock = 65536;
    // Uploads at once; a request beyond them is closed unanswered.
    static constexpr unsigned int MaxUploads = 8;
    static constexpr millisecs CodeTimeout = 10000;
    static constexpr millisecs CodeSendTimeout = 2000;
    static constexpr millisecs ReceiveTimeout = 20000;
    // A client that takes no bytes for this long is given up.
    static constexpr millisecs DefaultSendTimeout = 20000;
    static constexpr millisecs ConnectTimeout = 5000;
    static constexpr millisecs DiscoverTimeout = 1000;
    static constexpr unsigned int DiscoverAttempts = 3;

    // One image request, owned by its upload thread.
    struct UploadData {
        Net::Address peer;
        Net::Socket socket;
        Loader* loader = nullptr;
    };

    class DiscoverHandler : public ZubNet::Server::RawMessageHandler {
    public:
        bool HandleRawMessage(Net::Stream& stream) override;
    };

    class LegacyHandler : public ZubNet::Server::RawMessageHandler {
    public:
        bool HandleRawMessage(Net::Stream& stream) override;
    };

    explicit Loader(Framework& owner);
    // Shuts down, waiting for the uploads.
    ~Loader();
    Loader(Loader const&) = delete;
    Loader& operator=(Loader const&) = delete;

    // When serving: takes repository discovery and listens on the current
    // adapter's address at the session port. Marked initialised only when
    // all of it succeeded.
    bool Initialize();
    // Stops the server, and cuts short and waits for the uploads under way.
    void Shutdown();
    bool IsInitialized() const { return m_initialized.load(); }

    // Fetches the image of the code from a repository, preferring the host
    // whose reload command the controller took last, and writes it to the
    // stream only when it arrived whole; otherwise nothing is written and
    // the result is false. The bytes wait in an unnamed temporary file in the
    // application's temporary directory (TMPDIR or /tmp without one).
    bool Download(unsigned int code, qor::ostream& out);
    // The same into a file. One that holds nothing yet takes the image as a
    // file written beside it and renamed over its name when whole, which the
    // stream then writes on at the end of; any other goes as a stream does.
    bool Download(unsigned int code, qor::file_ostream& out);
    // The repository at the session port, or an invalid address when none
    // answered within the time. With a preferred host the wait goes on for
    // its answer; otherwise, or when it does not answer, the first counts.
    Net::Address DiscoverServer(unsigned int timeout);

    static unsigned int ServerMain(void* loader);
    static unsigned int UploadMain(void* data);
    static unsigned int UploadFile(UploadData* data, unsigned int code);

    // The map the uploads read, in place of the process-wide one; set before
    // Initialize.
    void SetFileMap(FileMap const& map) { m_fileMap = map; }
    FileMap const& GetFiles() const { return m_fileMap ? *m_fileMap : GetFileMap(); }
    void SetSendTimeout(millisecs timeout) { m_sendTimeout.store(timeout); }
    unsigned int GetUploadCount() const { return m_uploads.load(); }
    // Where the server listens; invalid when it does not.
    Net::Address GetListenAddress() const;

private:
    // Writes the image to the stream, or when the file is given, to a file
    // that replaces it; the stream and the file are one object.
    bool Fetch(unsigned int code, qor::ostream& out, qor::file_ostream* file);
    // A connection to a repository that took the request for the code;
    // invalid, and logged, when none did.
    Net::Socket Request(unsigned int code, Net::Address& server);
    void Serve();
    // Counts an upload in, or refuses it at the limit.
    bool BeginUpload(Net::Socket const& socket);
    void EndUpload(Net::Socket const& socket);
    void Release(bool discover, bool legacy);

    Framework& m_owner;
    std::atomic<bool> m_initialized{false};
    std::atomic<bool> m_stopping{false};
    // Initialize and Shutdown one at a time; taken before the uploads' lock.
    qor::checked_mutex m_lifecycle GUT_ACQUIRED_BEFORE(m_uploadsLock);
    Net::Socket m_listening;
    std::unique_ptr<Os::Thread> m_serverThread;
    DiscoverHandler m_discoverHandler;
    LegacyHandler m_legacyHandler;
    std::optional<FileMap> m_fileMap;
    std::atomic<millisecs> m_sendTimeout{DefaultSendTimeout};

    // The uploads under way, so that Shutdown can cut them short. A leaf.
    qor::checked_mutex m_uploadsLock;
    std::condition_variable m_uploadsDone;
    std::vector<Net::Socket> m_active GUT_GUARDED_BY(m_uploadsLock);
    std::atomic<unsigned int> m_uploads{0};
};

} // namespace ZubSwr
