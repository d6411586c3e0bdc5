/*
 * Serves two web paths that start console-wide automatic tasks, one for user kinds and one for
 * palettes. Both handlers ask RemoteAccess first, then hand a new task and the text of their
 * completion slot to StartTask of the shared base class. The slot later logs and calls Complete.
 * The palettes handler also builds the task's settings from the request parameters, the platform's
 * spacing and the user's zones.
 */
#include "web/webZub/patch/webrequest_autotasks.h"

#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/os/osplatform.h"
#include "web/webZub/access/remote_access.h"
#include "web/webZub/patch/patch_log.h"
#include "web/webZub/patch/selection_body.h"

#include <string>

namespace {

webRequest_AutoKind autoKind("/zub/patch/autokind");
webRequest_AutoPalettes autoPalettes("/zub/patch/autopalettes");

} // namespace

webRequest_AutoKind::webRequest_AutoKind(char const* path) : webRequest_PatchTask(path, webZub::AutoKindLogContext()) {}

void webRequest_AutoKind::handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                                        void const*)
{
    // Nothing of the request is acted on before access is granted, and the handler adds nothing of
    // its own after a refusal.
    if (!webZub::RemoteAccess::Get().Admit(request, response))
        return;
    // The leading 1 is what Qt's SLOT() macro puts before a signature. The rest must match the
    // slot declared in the header, as the compiler does not check the text.
    StartTask(request, response, new AppEngine::AutoUserKindsTask, "1UserKindsComplete()");
}

void webRequest_AutoKind::UserKindsComplete()
{
    OS_LOG(Log(), Os::Log::Debug, "UserKindsComplete");
    Complete();
}

webRequest_AutoPalettes::webRequest_AutoPalettes(char const* path)
    : webRequest_PatchTask(path, webZub::AutoPalettesLogContext())
{}

AppEngine::GenerateAutoPalettesTask::Settings webRequest_AutoPalettes::ReadSettings(NameValueMap& parameters,
                                                                                    unsigned int alignment)
{
    AppEngine::GenerateAutoPalettesTask::Settings settings;
    // The default is passed as text so that it takes the same path as a sent value. With an
    // alignment of 5 and no parameter the result is 5; a sent "4x" gives 0, not the default.
    settings.alignmentSpacing =
        webZub::WholeNumber(findOptionalValue(parameters, "palAlign", std::to_string(alignment).c_str()));
    // One parameter switches all the groups together.
    bool const groups = findOptionalValue(parameters, "makeGroups", true);
    for (bool& group : settings.groups)
        group = groups;
    settings.intensity = findOptionalValue(parameters, "makeIntensity", true);
    settings.position = findOptionalValue(parameters, "makePosition", true);
    settings.colour = findOptionalValue(parameters, "makeColor", true);
    settings.beam = findOptionalValue(parameters, "makeBeam", true);
    settings.maxGroupRepeat = webZub::WholeNumber(findOptionalValue(parameters, "maxGroupRepeat", "3"));
    settings.separateColour = findOptionalValue(parameters, "sepColor", false);
    settings.separateBeam = findOptionalValue(parameters, "sepBeam", false);
    return settings;
}

void webRequest_AutoPalettes::handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                                            void const*)
{
    if (!webZub::RemoteAccess::Get().Admit(request, response))
        return;
    NameValueMap parameters;
    buildNameValueMap(request, parameters);
    int const spacing = Os::Platform().GetAutoPaletteAlignmentSpacing();
    // A negative spacing becomes 0, since a plain cast would turn -1 into 4294967295. The zones
    // are filled in afterwards; without the hook they stay as Settings made them.
    AppEngine::GenerateAutoPalettesTask::Settings settings =
        ReadSettings(parameters, spacing < 0 ? 0u : static_cast<unsigned int>(spacing));
    // Security::GetUserRights, through the hook that the show layer fills.
    if (Lumadex::ShowItem::userRights)
        settings.userZones = Lumadex::ShowItem::userRights(Lumadex::ACCESS_EXECUTE);
    StartTask(request, response, new AppEngine::GenerateAutoPalettesTask(std::move(settings)),
              "1AutoPalettesComplete()");
}

void webRequest_AutoPalettes::AutoPalettesComplete()
{
    OS_LOG(Log(), Os::Log::Debug, "AutoPalettesComplete");
    Complete();
}
