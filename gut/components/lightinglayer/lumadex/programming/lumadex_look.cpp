#include "lightinglayer/lumadex/programming/lumadex_look.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/lumadex_lkel_v1.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/stream.h"
#include "system/xtti/archive_text.h"

#include <cstdint>

namespace Lumadex {

namespace {

constexpr xtti::type_code boolCode = 18;
constexpr xtti::type_code typeIdCode = 144;
constexpr char const* lookName = "Look";

// The archive versions whose looks hold a global flag first, and a type id
// after the flags.
constexpr std::uint32_t lastGlobalFlagVersion = 5;
constexpr std::uint32_t lastTypeIdVersion = 7;

// A stream without an archive header holds the newest form.
std::uint32_t Version(int version)
{
    return static_cast<std::uint32_t>(version);
}

// While an old look's elements are read, its global flag stands in the
// stream's context, where the value sequence reads it.
class GlobalLookScope {
public:
    GlobalLookScope(qor::istream& s, bool const* global) : m_stream(s), m_set(global && !s.ReadContext(slot))
    {
        if (m_set)
            s.SetContext(slot, global);
    }
    GlobalLookScope(GlobalLookScope const&) = delete;
    GlobalLookScope& operator=(GlobalLookScope const&) = delete;
    ~GlobalLookScope()
    {
        if (m_set)
            m_stream.ClearContext(slot);
    }

private:
    static constexpr unsigned int slot = v1::Lkel::GlobalLookContext;
    qor::istream& m_stream;
    bool m_set;
};

} // namespace

Os::Log::Context const& LookLogContext()
{
    static Os::Log::Context const context("Look", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

void LookLinkControl() {}

void Look::Clean()
{
    progPack.Clean();
    hasEmbedded = false;
    hasGreedy = false;
}

void Look::save(qor::ostream& s) const
{
    s << hasEmbedded << hasGreedy;
    progPack.save(s);
}

void Look::load(qor::istream& s)
{
    std::uint32_t const version = Version(s.m_version);
    bool global = false;
    if (version <= lastGlobalFlagVersion) {
        s >> global >> hasEmbedded;
    } else {
        s >> hasEmbedded >> hasGreedy;
        if (version <= lastTypeIdVersion) {
            xtti::type_reg const& typeId = xtti::TypeReg(typeIdCode);
            TypeId dropped;
            typeId.load(s, &dropped, typeId);
        }
    }
    if (s.igood()) {
        GlobalLookScope const scope(s, version <= lastGlobalFlagVersion ? &global : nullptr);
        progPack.load(s);
    }
}

void Look::save_text(qor::file_ostream& s) const
{
    xtti::type_reg const& flag = xtti::TypeReg(boolCode);
    s.save_element_start(lookName, TypeCode);
    s.save_attribute_end();
    flag.save_text(s, &hasEmbedded, flag);
    flag.save_text(s, &hasGreedy, flag);
    progPack.save_text(s);
    s.save_element_end(lookName);
}

void Look::load_text(qor::file_istream& s)
{
    xtti::type_reg const& flag = xtti::TypeReg(boolCode);
    std::uint32_t const version = Version(s.m_version);
    s.load_element_start(lookName, TypeCode);
    s.load_attribute_end();
    if (version <= lastGlobalFlagVersion) {
        bool global = false;
        flag.load_text(s, &global, flag);
        flag.load_text(s, &hasEmbedded, flag);
        if (!s.igood())
            return;
        progPack.load_text(s);
        // Text archives are not converted: a global look loads empty.
        if (global)
            progPack.Clean();
    } else {
        flag.load_text(s, &hasEmbedded, flag);
        flag.load_text(s, &hasGreedy, flag);
        if (version <= lastTypeIdVersion) {
            xtti::type_reg const& typeId = xtti::TypeReg(typeIdCode);
            TypeId dropped;
            typeId.load_text(s, &dropped, typeId);
        }
        if (!s.igood())
            return;
        progPack.load_text(s);
    }
    if (s.igood())
        s.load_element_end(lookName);
}

xtti::member_map const Look::member_list = XTTI_MEMBERS(
    Look, XTTI_MEMBER(progPack, 454, 495), XTTI_MEMBER(hasEmbedded, 18, 496), XTTI_MEMBER(hasGreedy, 18, 1654));

} // namespace Lumadex

XTTI_CLASS(Look, Lumadex::Look, 455, "Look", Lumadex::Look::member_list, stream, text_stream);
