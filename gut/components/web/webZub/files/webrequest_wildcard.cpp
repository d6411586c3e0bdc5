/*
 * Answers a request with a file from the remote's directory, or with 304 when the browser's copy
 * is current. handleRequest wraps Serve, which resolves the target, compares entity tags, then
 * opens, checks and reads the file. Serve reports a failure by throwing its text, and does so
 * before it has written any of the reply, so handleRequest can still answer with an error. No
 * state is shared between requests.
 */
#include "web/webZub/files/webrequest_wildcard.h"

#include "system/application/gutapplication.h"
#include "web/webZub/access/remote_access.h"
#include "web/webZub/access/webzub_log.h"
#include "web/webZub/files/static_path.h"

#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

webRequest_WildCard const wildCardHandler;

std::string RemoteDirectory()
{
    GutApplication* const application = GutApplication::Get();
    if (!application)
        return std::string();
    // The wide string becomes UTF-8, the form the file calls take. The empty string returned above
    // has no real path, so without an application requests end as "not found".
    qor::string<wchar_t> const& directory = application->GetZubRemoteDirectory();
    return QString::fromWCharArray(directory.c_str(), static_cast<qsizetype>(directory.length()))
        .toUtf8()
        .toStdString();
}

// Closes the descriptor it holds.
struct OpenFile {
    explicit OpenFile(int fd) : fd(fd) {}
    ~OpenFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same descriptor a second time, perhaps after the number had been
    // given to another file.
    OpenFile(OpenFile const&) = delete;
    OpenFile& operator=(OpenFile const&) = delete;
    int const fd;
};

} // namespace

webRequest_WildCard::webRequest_WildCard() : webRequest_Base(webZub::EngineName) {}

void webRequest_WildCard::Serve(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response)
{
    QByteArray const target = request->url();
    // The directory is looked up again for each request, so a change of it or of a link on its way
    // counts from the next one.
    webZub::StaticPath const file = webZub::ResolveStaticPath(webZub::RealDirectory(RemoteDirectory()), target);
    if (file.failure) {
        OS_LOG(webZub::WildCardLogContext(), Os::Log::Debug,
               webRequest_Base::redactSecrets(target).constData() << " does not exist");
        throw std::string(file.failure);
    }
    struct stat status {};
    if (::stat(file.path.c_str(), &status) != 0)
        throw std::string("not found");
    QByteArray const tag = webZub::EntityTag(static_cast<std::uint64_t>(status.st_size), status.st_mtim.tv_sec);
    response->headers().replace("ETag", tag);
    response->headers().replace("Cache-Control", "public, max-age=0");
    // The whole header value must equal the tag: a list of tags or one marked weak with W/ gets
    // the full file. A match is answered before the file is opened.
    if (request->headers().contains("If-None-Match") && request->headers().value("If-None-Match") == tag) {
        OS_LOG(webZub::WildCardLogContext(), Os::Log::Debug, "send 304 response ETag: " << tag.constData());
        insertZubServer(response);
        response->writeHead(304);
        response->end();
        return;
    }
    // Chosen by the real path, so for a link the suffix of the file it leads to decides, not that
    // of the name asked for.
    char const* const type = webZub::ContentTypeOf(file.path);
    // The real path holds no link to follow; the descriptor must be the file that was looked at.
    OpenFile const opened(::open(file.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    // Opening a directory for reading succeeds, so the regular-file test is what refuses "/".
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer.
    struct stat openedStatus {};
    if (opened.fd < 0 || ::fstat(opened.fd, &openedStatus) != 0 || !S_ISREG(openedStatus.st_mode) ||
        openedStatus.st_ino != status.st_ino || openedStatus.st_dev != status.st_dev)
        throw std::string("file open error");
    // Checked before the buffer is allocated: 16777216 bytes still pass, one more does not.
    if (openedStatus.st_size > MaxFileBytes)
        throw std::string("file too large");
    QByteArray bytes(static_cast<qsizetype>(openedStatus.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    // Bounded by the size: each read returns something, or the file shrank.
    while (got < bytes.size()) {
        ssize_t const count = ::read(opened.fd, bytes.data() + got, static_cast<std::size_t>(bytes.size() - got));
        // A file that shrank gives 0 here; going on would send the uninitialized rest of the
        // buffer.
        if (count <= 0)
            throw std::string("file read error");
        got += count;
    }
    OS_LOG(webZub::WildCardLogContext(), Os::Log::Debug, "returning file " << file.path.c_str());
    respondOkContent(response, type, bytes);
}

void webRequest_WildCard::handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                                        void const*)
{
    QByteArray const shown = redactSecrets(request->url());
    OS_LOG(webZub::WildCardLogContext(), Os::Log::Debug, "URL=" << shown.constData());
    try {
        Serve(request, response);
    } catch (std::string const& failure) {
        std::string const message = "error loading file from URL " + shown.toStdString() + " ..." + failure;
        OS_LOG(webZub::WildCardLogContext(), Os::Log::Error, message.c_str());
        respondError(response, message.c_str());
    }
}
