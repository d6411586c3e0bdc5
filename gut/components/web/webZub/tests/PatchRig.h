#pragma once

// Helpers of the patch and schedule requests' tests: the remote's engine
// with a short wait for parked answers, JSON asked through curl and read
// back through Python's json, and the test's own console task bodies.

#include "testsupport/system/TempDir.h"
#include "web/appengine/appengine_task.h"
#include "web/webZub/tests/RemoteRig.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace webzubtest {

class PatchRig : public RemoteRig {
protected:
    // How long the rig's engine keeps an answer parked.
    static constexpr int ParkedMs = 3000;

    ~PatchRig() override
    {
        m_engine.stopIt();
        for (int kind = 0; kind < AppEngine::Task::KindCount; ++kind)
            AppEngine::Task::InstallBody(static_cast<AppEngine::Task::Kind>(kind), nullptr);
    }
    void SetUp() override { StartEngine(ParkedMs); }
    void StartEngine(int parkedMs)
    {
        webSettings settings = webZub::RemoteAccess::EngineSettings();
        settings.limits.parkedMs = parkedMs;
        m_engine.setSettings(settings);
        ASSERT_TRUE(m_engine.Start());
    }

    // The JSON that curl fetched, as Python's json read it: compact, members
    // in the order sent; else what the checker said of it.
    std::string Json(std::string const& target, std::string const& contentType = {}, std::string const& body = {},
                     std::string const& method = "POST")
    {
        std::string arguments = "-X " + method;
        if (!contentType.empty())
            arguments += " -H 'Content-Type: " + contentType + "'";
        if (!body.empty() || !contentType.empty()) {
            std::string const file = m_scratch / "body";
            std::ofstream(file, std::ios::binary) << body;
            arguments += " --data-binary @" + file;
        }
        std::string const command =
            "curl -s --max-time 30 " + arguments + " 'http://" + Host() + target + "' | python3 " GUT_WEBZUB_JSON_CHECK;
        std::string all;
        if (FILE* const pipe = ::popen(command.c_str(), "r")) {
            char buffer[65536];
            for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                all.append(buffer, count);
            ::pclose(pipe);
        }
        while (!all.empty() && all.back() == '\n')
            all.pop_back();
        return all;
    }
    std::string PostJson(std::string const& target, std::string const& body)
    {
        return Json(target, "application/json", body);
    }

    // A raw request of a JSON body on a connection of its own, for answers
    // read later or never.
    static std::string JsonRequest(std::string const& host, std::string const& target, std::string const& body)
    {
        return "POST " + target + " HTTP/1.1\r\nHost: " + host +
               "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
               body;
    }

    testsupport::TempDir const m_scratch;
};

} // namespace webzubtest
