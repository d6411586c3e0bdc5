// The part of the show identifier that opens archives, which live in this
// layer; the identifier itself is one of the node classes' members below.

#include "lightinglayer/lumadex/network/lumadex_show_identifier.h"

#include "lightinglayer/lumadex/show/lumadex_private_directory.h"
#include "lightinglayer/lumadex/show/lumadex_show_archive.h"
#include "system/application/gutapplication.h"
#include "system/os/ospath.h"
#include "system/os/osthread.h"
#include "system/os/ostime.h"
#include "system/qorlib/text.h"

#include <memory>
#include <optional>

namespace Lumadex {

namespace {

// Names tried for the temporary directory of one read, each a millisecond on
// from the last, before the read gives up on a directory already there.
constexpr unsigned int temporary_name_tries = 16;

} // namespace

ShowIdentifier ShowIdentifier::GetFromZip(wchar_t const* archive)
{
    Os::Log::Context const& log = ShowIdentifierLogContext();
    GutApplication const* application = GutApplication::Get();
    if (!application) {
        OS_LOG(log, Os::Log::Error, "Unable to retrieve ident file from archive " << archive << ": no application");
        return ShowIdentifier();
    }
    // Made by this call alone, so that only what it made is removed again.
    std::unique_ptr<PrivateDirectory> temporary;
    std::uint32_t const now = Os::GetMillisecs();
    for (unsigned int i = 0; i < temporary_name_tries && !(temporary && temporary->IsMade()); ++i) {
        qor::gtext name(64, 0);
        name << L"ident_" << static_cast<unsigned long>(Os::Thread::GetId()) << L'_' << (now + i);
        temporary =
            std::make_unique<PrivateDirectory>(Os::make_path(application->GetTempDirectory().c_str(), name.c_str()));
    }
    if (!temporary->IsMade() || !ShowArchive::UnzipFile(temporary->Path().c_str(), archive, FileName.c_str())) {
        OS_LOG(log, Os::Log::Error, "Unable to retrieve ident file from archive " << archive);
        return ShowIdentifier();
    }
    qor::gstring const path = FilePath(temporary->Path().c_str());
    std::optional<ShowIdentifier> const identifier = ReadFile(path);
    temporary.reset();
    if (!identifier)
        OS_LOG(log, Os::Log::Error, "Unable to load show identifier from ident file " << path.c_str());
    return identifier.value_or(ShowIdentifier());
}

} // namespace Lumadex
