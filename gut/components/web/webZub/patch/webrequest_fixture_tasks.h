#pragma once

#include "web/webZub/patch/webrequest_patch_task.h"

#include <functional>
#include <memory>

// A console task on the fixtures a JSON body names: the request's
// "fixtures" become the console's whole selection, then the task starts.
// A body that cannot be read, or an id that is no unsigned number, is
// answered "fail" at once and selects nothing.
class webRequest_FixtureTask : public webRequest_PatchTask {
public:
    webRequest_FixtureTask(char const* path, Os::Log::Context const& log, char const* debugLine);

protected:
    void StartOnSelection(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                          std::function<AppEngine::Task*()> const& make, char const* slot);

private:
    char const* m_debugLine;
};

class webRequest_Unpatch : public webRequest_FixtureTask {
    Q_OBJECT

public:
    explicit webRequest_Unpatch(char const* path);
    void handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                       void const* context) override;

public slots:
    void UnpatchComplete();
};

class webRequest_DeleteFixtures : public webRequest_FixtureTask {
    Q_OBJECT

public:
    explicit webRequest_DeleteFixtures(char const* path);
    void handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                       void const* context) override;

public slots:
    void DeleteFixturesComplete();
};

class webRequest_Replicate : public webRequest_FixtureTask {
    Q_OBJECT

public:
    explicit webRequest_Replicate(char const* path);
    void handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                       void const* context) override;

public slots:
    void ReplicateComplete();
};
