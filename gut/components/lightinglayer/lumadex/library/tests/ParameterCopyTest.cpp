#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"

#include "testsupport/lumadex/LibraryCopy.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/task/RecordingProgress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lumadex::Function;
using Lumadex::Kind;
using Lumadex::OwnedParamIds;
using Lumadex::Parameter;
using Lumadex::ParamFeature;
using Lumadex::Unit;
using Calls = std::vector<std::string>;

Parameter* Of(unsigned int function, unsigned int features, unsigned int driver = 0)
{
    auto* parameter = new Parameter;
    parameter->funcId = function;
    parameter->driverId.data = driver;
    for (unsigned int i = 0; i < features; ++i)
        parameter->paramFeatures.push_back(ParamFeature());
    return parameter;
}

OwnedParamIds OwnedIds(std::initializer_list<unsigned int> ids)
{
    OwnedParamIds list;
    for (unsigned int id : ids)
        list.push_back(id);
    return list;
}

class ParameterCopyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_copy.InLibrary(Unit::ArrayId, 0, new Unit(L"Percent", L"%", 0, 100));
        m_copy.InShow(Unit::ArrayId, 0, new Unit(L"Percent", L"%", 0, 100));
        m_copy.InLibrary(Function::ArrayId, 12, new Function(L"Dimmer", Kind::Intensity, 0, 5));
        m_copy.InShow(Function::ArrayId, 13, new Function(L"Pan", Kind::Position, 0, 1));
        m_copy.InLibrary(Function::ArrayId, 13, new Function(L"Pan", Kind::Position, 0, 1));
        m_copy.InLibrary(Parameter::ArrayId, 7, Of(12, 2, 4));
        m_copy.InLibrary(Parameter::ArrayId, 3, Of(13, 1));
        // Its function is in neither database.
        m_copy.InLibrary(Parameter::ArrayId, 8, Of(77, 1));
    }
    Comm::ConstObjectRef<Parameter> Copied(unsigned int id) const
    {
        return m_copy.InSession<Parameter>(Parameter::ArrayId, id);
    }

    testsupport::LibraryCopy m_copy;
    testsupport::RecordingProgress m_progress;
    testsupport::ScopedLogRecorder m_log;
    testsupport::ScopedNoFloodControl const m_unlimited;
};

TEST_F(ParameterCopyTest, EachListedParameterGetsANewIdInOrder)
{
    m_copy.Open();
    Function::parray = m_copy.Show().GetArray(Function::ArrayId);
    OwnedParamIds const copied = Parameter::Copy(OwnedIds({7, 3, 7}), m_copy.Library(), m_copy.Show(), m_progress);
    Function::parray = Comm::ArrayRef();
    ASSERT_EQ(copied.size(), 3u);
    EXPECT_NE(copied[0], copied[2]);
    EXPECT_EQ(Copied(copied[0])->funcId, 12u);
    EXPECT_EQ(Copied(copied[0])->driverId.data, 4u);
    // Padded to the show function's five features.
    EXPECT_EQ(Copied(copied[0])->paramFeatures.size(), 5u);
    EXPECT_EQ(Copied(copied[1])->funcId, 13u);
    EXPECT_EQ(Copied(copied[2])->funcId, 12u);
    EXPECT_EQ(m_copy.Edits(Parameter::ArrayId), 3u);
    // The name is the current show's function's, as committed: Dimmer is
    // only in the session. Default features have no unit to merge.
    EXPECT_EQ(m_progress.Calls(), (Calls{"text 0 Copying parameter (Unknown)", "text 0 Copying Function Dimmer",
                                         "text 0 Copying parameter Pan", "text 0 Merging Function Pan",
                                         "text 0 Copying parameter (Unknown)", "text 0 Merging Function Dimmer"}));
    // The library's parameters are only read.
    EXPECT_EQ(Comm::ConstObjectRef<Parameter>(m_copy.Library().GetArray(Parameter::ArrayId)->GetObject(7, throw_off))
                  ->paramFeatures.size(),
              2u);
}

TEST_F(ParameterCopyTest, AFailureGivesNoIdsAndKeepsWhatWasAdded)
{
    m_copy.Open();
    Function::parray = m_copy.Show().GetArray(Function::ArrayId);
    struct Case {
        char const* what;
        OwnedParamIds ids;
        Calls calls;
    };
    Case const cases[] = {
        {"a missing parameter",
         OwnedIds({3, 9, 7}),
         {"text 0 Copying parameter Pan", "text 0 Merging Function Pan",
          "text 2 Parameter object for ID 9 not found in source database library"}},
        {"a function the library lacks",
         OwnedIds({3, 8}),
         {"text 0 Copying parameter Pan", "text 0 Merging Function Pan", "text 0 Copying parameter (Unknown)",
          "text 2 Function object for ID 77 not found in source database library"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        m_progress.Clear();
        std::size_t const before = m_copy.Edits(Parameter::ArrayId);
        EXPECT_TRUE(Parameter::Copy(c.ids, m_copy.Library(), m_copy.Show(), m_progress).empty());
        // The first copy stays in the session.
        EXPECT_EQ(m_copy.Edits(Parameter::ArrayId), before + 1);
        EXPECT_EQ(m_progress.Calls(), c.calls);
    }

    Function::parray = Comm::ArrayRef();

    m_progress.Clear();
    m_progress.SetCancelled(true);
    EXPECT_TRUE(Parameter::Copy(OwnedIds({3}), m_copy.Library(), m_copy.Show(), m_progress).empty());
    EXPECT_TRUE(m_progress.Calls().empty());
}

} // namespace
