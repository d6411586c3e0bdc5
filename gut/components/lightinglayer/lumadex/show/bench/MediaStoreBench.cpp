// Looks at the media store: 10,000 content adds in one session, beside the
// same adds of contents without the hooks that keep the indexes and
// hand-written inserts of their keys into the same index maps; finding a
// content by its hash and the contents of a tag through the indexes, beside
// std::map of the same keys; and the resident memory that copying a preview
// package with its media takes above its start, beside loading and copying
// the same contents one at a time.
//
// The package's media: GUT_MEDIA_BENCH_MB in all (default 1024), in contents
// of 64 MiB, written once to the library's directory before the copy.

#include "lightinglayer/lumadex/library/lumadex_preview_package.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/show/lumadex_file_content.h"
#include "lightinglayer/lumadex/show/lumadex_file_content_array.h"
#include "lightinglayer/lumadex/show/lumadex_file_content_index.h"
#include "system/xtti/xtti.h"
#include "testsupport/lumadex/MediaServers.h"
#include "testsupport/system/ResidentMemory.h"
#include "testsupport/task/RecordingProgress.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace Lumadex;
using testsupport::MediaServers;

constexpr unsigned int Contents = 10000;
constexpr unsigned int Tags = 1000;
constexpr unsigned int HashBytes = 16;
constexpr std::uint64_t MiB = 1 << 20;
constexpr std::uint64_t MediaContentBytes = 64 * MiB;

void Initialise()
{
    // Objects are stored only once every registration is in.
    if (!xtti::is_initialised())
        xtti::initialise();
}

// A digest-like hash: bytes that differ from the first on.
std::string HashText(unsigned int i)
{
    std::uint64_t x = i + 0x9E3779B97F4A7C15ull;
    std::string hash;
    while (hash.size() < HashBytes) {
        x ^= x >> 31;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 29;
        for (unsigned int b = 0; b < 8; ++b)
            hash.push_back(static_cast<char>(x >> (8 * b)));
    }
    return hash;
}

std::wstring TagText(unsigned int i)
{
    return L"tag" + std::to_wstring(i % Tags);
}

// Content i: a small image with its hash and one of the tags.
FileContent* Made(unsigned int i, FileContent* content)
{
    std::string const hash = HashText(i);
    content->m_type = L"image/png";
    content->m_hash.assign(hash.begin(), hash.end());
    content->m_data.assign(64, static_cast<unsigned char>(i));
    content->m_tags.push_back(TagText(i).c_str());
    return content;
}

// The same content, its adds leaving the indexes alone.
class UnindexedContent : public FileContent {
public:
    void OnAdd(Comm::EditSession&, unsigned int) const override {}
};

// The index maps filled by hand: each content's hash and tags, the owner of
// each hash and the carriers of each tag.
struct HandIndex {
    void Add(unsigned int id, FileContent const& content)
    {
        hashes.emplace(id, content.m_hash);
        owners.emplace(content.m_hash, id);
        tags.emplace(id, content.m_tags);
        for (qor::gstring const& tag : content.m_tags)
            carriers[tag].insert(id);
    }

    ContentId2HashMap hashes;
    Hash2ContentIdMap owners;
    ContentId2TagsMap tags;
    Tag2ContentIdsMap carriers;
};

template <class C>
bool AddAll(MediaServers& media, HandIndex* index = nullptr)
{
    Comm::ArrayRef const contents = media.Show().GetArray(FileContent::ArrayId);
    for (unsigned int i = 0; i < Contents; ++i) {
        Comm::object_reference at;
        FileContent* const content = Made(i, new C);
        if (!contents->multi_add(at, Comm::ObjectRef<Comm::Object>(content), throw_off))
            return false;
        if (index)
            index->Add(at.id, *content);
    }
    return true;
}

// Fresh servers for each run, so that the ids start again from 2. The
// reference's adds leave the indexes alone and fill the same maps by hand.
template <class C>
void Adds(benchmark::State& state)
{
    Initialise();
    for (auto _ : state) {
        state.PauseTiming();
        auto media = std::make_unique<MediaServers>();
        auto index = std::make_unique<HandIndex>();
        state.ResumeTiming();
        bool const added = AddAll<C>(*media, std::is_same_v<C, FileContent> ? nullptr : index.get());
        state.PauseTiming();
        media.reset();
        index.reset();
        state.ResumeTiming();
        if (!added) {
            state.SkipWithError("an add failed");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Contents));
}

void AddGut(benchmark::State& state)
{
    Adds<FileContent>(state);
}

void AddReference(benchmark::State& state)
{
    Adds<UnindexedContent>(state);
}

// The contents added in the selected session, as the lookups see them.
class IndexedShow {
public:
    IndexedShow()
    {
        Initialise();
        m_media = std::make_unique<MediaServers>();
        m_added = AddAll<FileContent>(*m_media);
    }
    bool Added() const { return m_added; }
    Comm::EditSession& Session() { return m_media->Session(); }

private:
    std::unique_ptr<MediaServers> m_media;
    bool m_added = false;
};

// Keys asked in an order unlike the order they were added in.
unsigned int Asked(std::uint64_t n)
{
    return static_cast<unsigned int>(n * 7919 % Contents);
}

void HashLookupGut(benchmark::State& state)
{
    IndexedShow show;
    std::vector<ByteBuffer> hashes;
    for (unsigned int i = 0; i < Contents; ++i) {
        std::string const hash = HashText(i);
        hashes.emplace_back(hash.begin(), hash.end());
    }
    std::uint64_t n = 0;
    unsigned int found = 0;
    for (auto _ : state) {
        FileContentId const id = FileContentArray::GetIdFromHash(show.Session(), hashes[Asked(n++)]);
        found += id != FileContentId();
        benchmark::DoNotOptimize(id);
    }
    if (!show.Added() || found != n)
        state.SkipWithError("a hash was not found");
}

void HashLookupReference(benchmark::State& state)
{
    std::map<std::string, unsigned int> owners;
    std::vector<std::string> hashes;
    for (unsigned int i = 0; i < Contents; ++i) {
        hashes.push_back(HashText(i));
        owners.emplace(hashes.back(), i + 2);
    }
    std::uint64_t n = 0;
    unsigned int found = 0;
    for (auto _ : state) {
        auto const owner = owners.find(hashes[Asked(n++)]);
        unsigned int const id = owner == owners.end() ? Comm::invalid_object_id : owner->second;
        found += id != Comm::invalid_object_id;
        benchmark::DoNotOptimize(id);
    }
    if (found != n)
        state.SkipWithError("a hash was not found");
}

// Both give the set of ids, as the lookup's callers take it.
void TagLookupGut(benchmark::State& state)
{
    IndexedShow show;
    std::vector<qor::gstring> tags;
    for (unsigned int i = 0; i < Tags; ++i)
        tags.push_back(TagText(i).c_str());
    std::uint64_t n = 0;
    std::size_t ids = 0;
    for (auto _ : state) {
        FileContentIdSet const carriers = GetIdsFromTag(show.Session(), tags[Asked(n++) % Tags]);
        ids += carriers.size();
        benchmark::DoNotOptimize(carriers);
    }
    if (!show.Added() || ids != n * (Contents / Tags))
        state.SkipWithError("a tag's contents were not found");
}

void TagLookupReference(benchmark::State& state)
{
    std::map<std::wstring, std::set<unsigned int>> carriersOf;
    std::vector<std::wstring> tags;
    for (unsigned int i = 0; i < Tags; ++i)
        tags.push_back(TagText(i));
    for (unsigned int i = 0; i < Contents; ++i)
        carriersOf[TagText(i)].insert(i + 2);
    std::uint64_t n = 0;
    std::size_t ids = 0;
    for (auto _ : state) {
        auto const at = carriersOf.find(tags[Asked(n++) % Tags]);
        std::set<unsigned int> const carriers = at == carriersOf.end() ? std::set<unsigned int>() : at->second;
        ids += carriers.size();
        benchmark::DoNotOptimize(carriers);
    }
    if (ids != n * (Contents / Tags))
        state.SkipWithError("a tag's contents were not found");
}

std::uint64_t MediaBytes()
{
    char const* mb = std::getenv("GUT_MEDIA_BENCH_MB");
    return (mb && std::atoll(mb) > 0 ? static_cast<std::uint64_t>(std::atoll(mb)) : 1024) * MiB;
}

// A library package of one preview per content, each root an entry of one
// content, and the show's type it is copied for. The contents are stored
// in the library's directory, whose datastore and array let go of them once
// written: the copy reads each from its file, as after a restart.
class MediaPackage {
public:
    static constexpr unsigned int TypeId = 4;

    MediaPackage()
    {
        Initialise();
        auto* type = new Type;
        type->name = L"Spot";
        m_media.InShow(Type::ArrayId, type, TypeId);
        auto* package = new PreviewPackage;
        package->m_name = L"Media";
        package->m_source = L"library";
        unsigned int const count = static_cast<unsigned int>(MediaBytes() / MediaContentBytes);
        for (unsigned int i = 0; i < count; ++i) {
            auto* content = new FileContent;
            std::string const hash = HashText(i);
            content->m_type = L"video/mp4";
            content->m_hash.assign(hash.begin(), hash.end());
            content->m_data.assign(MediaContentBytes, static_cast<unsigned char>(i + 1));
            m_contents.push_back(m_media.InLibrary(FileContent::ArrayId, content));
            // No function in the key: the servers have no function array
            // whose ids a stored key could name.
            PackageFuncPreview preview;
            preview.rootId = m_media.InLibrary(FileEntry::ArrayId, MediaServers::Entry(L"Clip", m_contents.back()));
            package->AddPackageFuncPreview(preview);
        }
        m_package = m_media.InLibrary(PreviewPackage::ArrayId, package);
        // The datastores write in a thread of their own.
        m_written = m_media.Library().AwaitWritten(WriteWaitMs);
        malloc_trim(0);
    }

    // Whether the library's directory held every content before the run.
    bool Written() const { return m_written; }

    MediaServers& Media() { return m_media; }
    unsigned int Package() const { return m_package; }
    std::vector<unsigned int> const& ContentIds() const { return m_contents; }

private:
    static constexpr unsigned int WriteWaitMs = 120000;

    MediaServers m_media;
    std::vector<unsigned int> m_contents;
    unsigned int m_package = PreviewPackage::NoPackage;
    bool m_written = false;
};

// The peak above the start and the bound the store keeps to, in MiB.
void ReportPeak(benchmark::State& state, long long peakKiB)
{
    state.counters["peak MiB"] = double(peakKiB) / 1024.0;
    state.counters["bound MiB"] = double(2 * MediaContentBytes + 64 * MiB) / double(MiB);
    state.counters["media MiB"] = double(MediaBytes()) / double(MiB);
}

void PackageCopyGut(benchmark::State& state)
{
    MediaPackage package;
    if (!package.Written()) {
        state.SkipWithError("the library's directory did not take the media");
        return;
    }
    testsupport::RecordingProgress progress;
    long long peak = 0;
    for (auto _ : state) {
        testsupport::ResetPeakResident();
        long long const start = testsupport::ResidentKiB();
        unsigned int const copy =
            PreviewPackage::Copy(MediaPackage::TypeId, PreviewPackage::NoPackage, package.Package(),
                                 package.Media().Library(), package.Media().Show(), progress);
        peak = testsupport::PeakResidentKiB() - start;
        if (copy == PreviewPackage::NoPackage) {
            state.SkipWithError("the package was not copied");
            return;
        }
    }
    ReportPeak(state, peak);
}

// Each content loaded from the library and its bytes copied, both let go
// before the next: the least a copy holds.
void PackageCopyReference(benchmark::State& state)
{
    MediaPackage package;
    if (!package.Written()) {
        state.SkipWithError("the library's directory did not take the media");
        return;
    }
    Comm::ArrayRef const contents = package.Media().Library().GetArray(FileContent::ArrayId);
    long long peak = 0;
    for (auto _ : state) {
        testsupport::ResetPeakResident();
        long long const start = testsupport::ResidentKiB();
        std::size_t copied = 0;
        for (unsigned int id : package.ContentIds()) {
            Comm::ConstObjectRef<FileContent> content(contents->GetObject(id, throw_off).GetObject());
            if (!content)
                break;
            auto copy = std::make_unique<FileContent>(*content);
            copied += copy->m_data.size();
            content = Comm::ConstObjectRef<FileContent>();
            contents->Finalize(Task::NullProgress);
        }
        peak = testsupport::PeakResidentKiB() - start;
        if (copied != MediaBytes() / MediaContentBytes * MediaContentBytes) {
            state.SkipWithError("a content was not loaded");
            return;
        }
    }
    ReportPeak(state, peak);
}

} // namespace

BENCHMARK(AddGut)->Name("ContentAdd/gut")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(AddReference)->Name("ContentAdd/reference")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(HashLookupGut)->Name("HashLookup/gut");
BENCHMARK(HashLookupReference)->Name("HashLookup/reference");
BENCHMARK(TagLookupGut)->Name("TagLookup/gut");
BENCHMARK(TagLookupReference)->Name("TagLookup/reference");
// Once each: the media are written and read whole.
BENCHMARK(PackageCopyGut)->Name("PackageCopyPeak/gut")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(PackageCopyReference)->Name("PackageCopyPeak/reference")->Unit(benchmark::kMillisecond)->Iterations(1);
