// The media store's records as a show stores them, in binary and text
// archive files behind the file header: file contents, the hash and tag
// indexes with their maps, file entries with their attributes, preview
// packages with their previews and key sets. The first
// byte picks the type, the second the form (bit 0: text) and whether streams
// throw (bit 1 clear), the rest is the file. Whatever reads writes a file
// that reads back and writes the same bytes again.

#include "lightinglayer/lumadex/library/lumadex_preview_package.h"
#include "lightinglayer/lumadex/show/lumadex_file_content.h"
#include "lightinglayer/lumadex/show/lumadex_file_content_index.h"
#include "lightinglayer/lumadex/show/lumadex_file_entry.h"
#include "testsupport/fuzz/ArchiveForms.h"

namespace {

using namespace Lumadex;
using testsupport::fuzz::Form;

xtti::type_code const mediaCodes[] = {1374, 1406, 1411, 1421, 1414, 1416, 1420, 1369, 1458, 1377, 1379, 1387};

std::string Seed(std::uint8_t index, Form form, void const* value)
{
    return testsupport::fuzz::TableInput(mediaCodes, index, form, value);
}

ByteBuffer Bytes(char const* text)
{
    return ByteBuffer(text, text + std::char_traits<char>::length(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::fuzz::RunTable(mediaCodes, data, size);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    FileContent content;
    content.m_type = L"image/png";
    content.m_hash = Bytes("\x01\x02hash");
    content.m_data = Bytes("\x89PNG bytes");
    content.m_tags.push_back(L"gobo");
    content.m_tags.push_back(L"Gobo & <b>");
    FileContentHashIndex hashes;
    hashes.AddToHashIndex(2, content.m_hash);
    hashes.AddToHashIndex(3, ByteBuffer());
    FileContentTagIndex tags;
    tags.ModifyTagIndex(2, content.m_tags);
    tags.ModifyTagIndex(4, content.m_tags);
    FileEntry entry;
    entry.m_name = L"Clip";
    entry.m_contentId = 2;
    entry.m_childIds = {FileEntryId(5)};
    entry.setAttribute(L"loop", L"yes");

    PreviewPackage package;
    package.m_name = L"Spot <Custom>";
    package.m_source = L"user";
    package.m_typeIds = {TypeId(4)};
    package.m_fixtureIds = {FixId(9), FixId(12)};
    package.m_role = PackageRole_PixelMapping;
    PackageFuncPreview preview;
    preview.key = {FuncRef{FuncId(12), FeatureId{0}}, FuncRef{FuncId(300), FeatureId{1}}};
    preview.rootId = 5;
    package.AddPackageFuncPreview(preview);
    package.AddPackageFuncPreview(preview);
    preview.key.clear();
    package.AddPackageFuncPreview(preview);
    FuncPreviewKeySet const keys = package.GetFuncPreviews();

    for (Form form : {Form::tagged, Form::text}) {
        std::string const kind = form == Form::text ? "text-" : "tagged-";
        seeds.Add(kind + "content", Seed(0, form, &content));
        seeds.Add(kind + "hashindex", Seed(1, form, &hashes));
        seeds.Add(kind + "tagindex", Seed(2, form, &tags));
        seeds.Add(kind + "idhashes", Seed(3, form, &hashes.m_contentIdHashMap));
        seeds.Add(kind + "hashids", Seed(4, form, &hashes.m_hashContentIdMap));
        seeds.Add(kind + "idtags", Seed(5, form, &tags.m_contentIdTagsMap));
        seeds.Add(kind + "tagids", Seed(6, form, &tags.m_tagContentIdsMap));
        seeds.Add(kind + "entry", Seed(7, form, &entry));
        seeds.Add(kind + "attributes", Seed(8, form, &entry.m_metaData));
        seeds.Add(kind + "package", Seed(9, form, &package));
        seeds.Add(kind + "previews", Seed(10, form, &package.m_functions));
        seeds.Add(kind + "keys", Seed(11, form, &keys));
    }
}
