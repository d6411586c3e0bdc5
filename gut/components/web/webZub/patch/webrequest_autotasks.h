#pragma once

#include "web/appengine/appengine_task.h"
#include "web/webZub/patch/webrequest_patch_task.h"

// "/zub/patch/autokind": starts the console's automatic user kinds.
class webRequest_AutoKind : public webRequest_PatchTask {
    Q_OBJECT

public:
    explicit webRequest_AutoKind(char const* path);
    void handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                       void const* context) override;

public slots:
    void UserKindsComplete();
};

// "/zub/patch/autopalettes": starts the console's automatic palettes with
// the request's options.
class webRequest_AutoPalettes : public webRequest_PatchTask {
    Q_OBJECT

public:
    explicit webRequest_AutoPalettes(char const* path);
    void handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                       void const* context) override;

    // The task's settings from the request's parameters and the defaults
    // (the platform's alignment spacing `alignment`); the zones are the caller's.
    static AppEngine::GenerateAutoPalettesTask::Settings ReadSettings(NameValueMap& parameters, unsigned int alignment);

public slots:
    void AutoPalettesComplete();
};
