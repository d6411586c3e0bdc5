#pragma once

// Helpers of the thumbnail service's tests: the process's engine and
// handlers on 127.0.0.1:9000 of the test's namespace, and curl as the client.

#include "gearbox/thumbnail/web_thumbnail_engine.h"
#include "gearbox/thumbnail/web_thumbnail_kestrine.h"
#include "gearbox/thumbnail/web_thumbnail_request.h"
#include "system/qorlib/race_detector.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/QtCore.h"
#include "zubnet/framework/zubnet.h"

#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace thumbnailtest {

inline constexpr char const* Base = "http://127.0.0.1:9000";
// The SHA-1 of "abc".
inline constexpr char const* AbcSha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";

inline bool Listening()
{
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(ThumbnailService::WebThumbnailEngine::ServerPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool const connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// The engine on the loopback adapter (no LAN adapter is chosen here) and
// both handlers, made first on a thread that has ended by the time this
// returns, as an adapter's thread ends with a soft reset.
inline bool StartService()
{
    testsupport::EnsureQtCore();
    ZubNet::Get()->GetAdapter().Initialize();
    ThumbnailService::WebThumbnailEngine::Get();
    static int const madeThere = 0;
    std::unique_ptr<QThread> adapter(QThread::create([] {
        ThumbnailService::WebThumbnailRequest::Get();
        ThumbnailService::webRequest_KestrineThumbnail::Get();
        // Its end reaches this thread through QThread::wait, out of the thread sanitizer's sight.
        qor::AnnounceRelease(&madeThere);
    }));
    adapter->start();
    adapter->wait();
    qor::AnnounceAcquire(&madeThere);
    return testsupport::Eventually(Listening, 10000, 10);
}

struct Answer {
    int status = 0;
    std::string headers;
    std::string body;

    // The first value of the header, or "(none)".
    std::string Header(std::string const& name) const
    {
        std::string const wanted = "\r\n" + name + ":";
        std::size_t const at = headers.find(wanted);
        if (at == std::string::npos)
            return "(none)";
        std::size_t from = at + wanted.size();
        while (from < headers.size() && headers[from] == ' ')
            ++from;
        return headers.substr(from, headers.find("\r\n", from) - from);
    }
};

// One GET by curl, within the seconds given.
inline Answer Curl(std::string const& pathAndQuery, int seconds = 20)
{
    std::string const command =
        "curl -s -i --max-time " + std::to_string(seconds) + " '" + std::string(Base) + pathAndQuery + "'";
    Answer answer;
    FILE* const pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return answer;
    std::string all;
    char buffer[65536];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        all.append(buffer, count);
    ::pclose(pipe);
    std::size_t const end = all.find("\r\n\r\n");
    if (end == std::string::npos)
        return answer;
    answer.headers = all.substr(0, end + 2);
    answer.body = all.substr(end + 4);
    if (answer.headers.rfind("HTTP/1.1 ", 0) == 0)
        answer.status = std::stoi(answer.headers.substr(9, 3));
    return answer;
}

// The SHA-1 of the bytes as sha1sum tells it.
inline std::string Sha1sum(std::string const& bytes)
{
    char name[] = "/tmp/thumbnail-sha1-XXXXXX";
    int const fd = ::mkstemp(name);
    if (fd < 0)
        return {};
    bool const written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    std::string digest;
    if (written) {
        FILE* const pipe = ::popen((std::string("sha1sum ") + name).c_str(), "r");
        char buffer[41] = {};
        if (pipe && std::fread(buffer, 1, 40, pipe) == 40)
            digest.assign(buffer, 40);
        if (pipe)
            ::pclose(pipe);
    }
    ::unlink(name);
    return digest;
}

} // namespace thumbnailtest
