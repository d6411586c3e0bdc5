#include "system/qorlib/arguments.h"

#include "system/qorlib/globals.h"
#include "testsupport/system/FatalErrorCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An argument vector whose words outlive the lookups.
template <typename C>
class Argv {
public:
    explicit Argv(std::vector<std::basic_string<C>> words) : m_words(std::move(words))
    {
        for (auto const& w : m_words)
            m_pointers.push_back(w.c_str());
    }
    int argc() const { return static_cast<int>(m_pointers.size()); }
    C const* const* argv() const { return m_pointers.data(); }

private:
    std::vector<std::basic_string<C>> m_words;
    std::vector<C const*> m_pointers;
};

struct Lookup {
    std::vector<std::string> words;
    char const* name;
    char const* value; // null: absent
};

std::vector<Lookup> const lookups = {
    {{"prog", "-port=6600", "-visible"}, "port", "6600"},
    {{"prog", "-port=6600", "-visible"}, "visible", ""},
    {{"prog", "-port=6600", "-visible"}, "por", nullptr},
    {{"prog", "-port=6600", "-visible"}, "ports", nullptr},
    {{"prog", "-name=Stage", "Left", "-x"}, "name", "Stage Left"},
    {{"prog", "-name=Stage", "Left", "Rear"}, "name", "Stage Left Rear"},
    {{"prog", "/name=a", "b", "/x"}, "name", "a b"},
    {{"prog", "-name=", "b"}, "name", " b"},
    {{"prog", "-name="}, "name", ""},
    {{"prog", "-a=1", "-a=2"}, "a", "1"},
    {{"prog", "-Port=1"}, "port", nullptr},
    {{"prog", "port=1", "--port=2"}, "port", nullptr},
    {{"prog", "-path=/tmp/show", "next"}, "path", "/tmp/show next"},
    {{"prog", "-x=1"}, "", nullptr},
    {{"-port=1"}, "port", nullptr}, // argv[0] is the program, never an argument
    {{"prog", "-=v"}, "", "v"},
};

TEST(ArgumentsTest, FindsNamedArguments)
{
    for (Lookup const& l : lookups) {
        Argv<char> const args(l.words);
        char const* found = qor::FindArgument(args.argc(), args.argv(), l.name);
        std::string where("'");
        where.append(l.name).append("' in '").append(args.argv()[args.argc() - 1]).append("'");
        if (!l.value) {
            EXPECT_EQ(found, nullptr) << where;
            continue;
        }
        ASSERT_NE(found, nullptr) << where;
        EXPECT_STREQ(found, l.value) << where;
    }
}

TEST(ArgumentsTest, FindsNamedArgumentsInWideText)
{
    for (Lookup const& l : lookups) {
        std::vector<std::wstring> words;
        for (std::string const& w : l.words)
            words.emplace_back(w.begin(), w.end());
        Argv<wchar_t> const args(words);
        std::wstring const name(l.name, l.name + std::char_traits<char>::length(l.name));
        wchar_t const* found = qor::FindArgument(args.argc(), args.argv(), name.c_str());
        if (!l.value) {
            EXPECT_EQ(found, nullptr) << l.name;
            continue;
        }
        ASSERT_NE(found, nullptr) << l.name;
        EXPECT_EQ(std::wstring(found), std::wstring(l.value, l.value + std::char_traits<char>::length(l.value)));
    }
}

TEST(ArgumentsTest, JoinedValueLastsUntilTheNextLookup)
{
    Argv<char> const args({"prog", "-name=Stage", "Left", "-title=House", "Right"});
    char const* name = qor::FindArgument(args.argc(), args.argv(), "name");
    EXPECT_STREQ(name, "Stage Left");
    // An in-place value points into the argument itself.
    Argv<char> const single({"prog", "-port=6600"});
    EXPECT_EQ(qor::FindArgument(single.argc(), single.argv(), "port"), single.argv()[1] + 6);
    // A long joined value is kept whole.
    std::vector<std::string> words = {"prog", "-long=start"};
    std::string expected = "start";
    for (int i = 0; i < 100; ++i) {
        words.push_back("word" + std::to_string(i));
        expected += " word" + std::to_string(i);
    }
    Argv<char> const many(words);
    EXPECT_EQ(std::string(qor::FindArgument(many.argc(), many.argv(), "long")), expected);
    EXPECT_STREQ(qor::FindArgument(args.argc(), args.argv(), "title"), "House Right");
}

TEST(ArgumentsTest, NameWithEqualsSignIsFatal)
{
    Argv<char> const args({"prog", "-a=1"});
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            qor::FindArgument(args.argc(), args.argv(), "a=1");
        },
        "Trap: 'qor::ctext::find_chr\\(command, '='\\)' is TRUE");
    Argv<wchar_t> const wide({L"prog", L"-a=1"});
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            qor::FindArgument(wide.argc(), wide.argv(), L"a=");
        },
        "Trap: 'qor::gtext::find_chr\\(command, '='\\)' is TRUE");
}

struct Scan {
    int result;
    char const* argument; // expected argument after a letter taking a value
};

TEST(ArgumentsTest, ScansOptionsOneWordPerCall)
{
    Argv<char> const args({"prog", "-a", "-bvalue", "-c", "x", "/b", "-ab", "-", "/", "-:", "-b"});
    std::vector<Scan> const expected = {{'a', nullptr}, {'b', "value"}, {'?', nullptr}, {'?', nullptr},
                                        {'b', ""},      {'?', nullptr}, {'?', nullptr}, {'?', nullptr},
                                        {'?', nullptr}, {'b', ""},      {-1, nullptr},  {-1, nullptr}};
    int position = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        char const* argument = "unset";
        int const r = qor::GetArguments(position, args.argc(), args.argv(), "ab:", argument);
        EXPECT_EQ(r, expected[i].result) << "call " << i;
        if (expected[i].argument) {
            EXPECT_STREQ(argument, expected[i].argument) << "call " << i;
        } else {
            EXPECT_STREQ(argument, "unset") << "call " << i;
        }
    }
}

TEST(ArgumentsTest, ProcessWideScanIsNeverReset)
{
    char const* words[] = {"prog", "-a", "-bvalue", "-c", "x"};
    int const argc = 5;
    char const* argument = nullptr;
    EXPECT_EQ(qor::GetArguments(argc, words, "ab:", argument), 'a');
    EXPECT_EQ(qor::GetArguments(argc, words, "ab:", argument), 'b');
    EXPECT_STREQ(argument, "value");
    EXPECT_EQ(qor::GetArguments(argc, words, "ab:", argument), '?');
    EXPECT_EQ(qor::GetArguments(argc, words, "ab:", argument), '?');
    EXPECT_EQ(qor::GetArguments(argc, words, "ab:", argument), -1);
    EXPECT_EQ(qor::GetArguments(argc, words, "ab:", argument), -1);
}

} // namespace
