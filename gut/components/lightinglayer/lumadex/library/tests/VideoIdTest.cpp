/*
 * Checks the small XML documents that carry a protocol, an identifier and a list of named
 * properties, written by ParseOut and read by Parse. The tests turn parts into text and back, then
 * give Parse unfamiliar or broken text to pin which of its outputs it touches. A property list
 * keeps its order and may hold a name twice, which shapes lookup, replacement and repeated reads.
 */
#include "lightinglayer/lumadex/library/lumadex_video_id.h"

#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using Lumadex::VideoId;
using Properties = VideoId::Properties;

Properties const ports = {{"Inports", "16"}, {"Outports", "16"}};

TEST(VideoIdTest, AnIdentifierReadsBackAsItsParts)
{
    QString const text = VideoId::ParseOut(VideoId::CITPStr, "2", ports);
    // Pins only the head of the text with its line breaks and indent; the properties are checked
    // by reading them back.
    EXPECT_TRUE(text.startsWith("<Videorecord>\n <Protocol>CITP</Protocol>\n <Identifier>2</Identifier>\n"))
        << text.toStdString();
    QString protocol;
    QString identifier;
    Properties properties;
    EXPECT_TRUE(VideoId::Parse(text, protocol, identifier, properties));
    EXPECT_EQ(protocol, "CITP");
    EXPECT_EQ(identifier, "2");
    EXPECT_EQ(properties, ports);
    // A second read appends its properties.
    EXPECT_TRUE(VideoId::Parse(text, protocol, identifier, properties));
    // Two properties from each read. A caller that reuses a list has to clear it first.
    EXPECT_EQ(properties.size(), 4);
}

TEST(VideoIdTest, TheRootTagIsNotChecked)
{
    // The text below has no Protocol element, so this value must survive a successful Parse.
    QString protocol = "kept";
    QString identifier;
    Properties properties;
    EXPECT_TRUE(VideoId::Parse("<Other><Identifier>A</Identifier><Extra/><Identifier>B</Identifier>"
                               "<Properties><Level>3</Level></Properties></Other>",
                               protocol, identifier, properties));
    EXPECT_EQ(protocol, "kept");
    // Of two Identifier elements the later one wins, and the unknown Extra between them is
    // skipped.
    EXPECT_EQ(identifier, "B");
    EXPECT_EQ(properties, (Properties{{"Level", "3"}}));
}

TEST(VideoIdTest, TextThatIsNoDocumentChangesNothing)
{
    // The second text breaks off after a complete Protocol element, yet protocol must stay "p": no
    // output may be written before the whole text has proved readable.
    for (char const* text : {"", "<Videorecord><Protocol>CITP</Protocol>", "not xml", "<?xml version=\"1.0\"?>"}) {
        SCOPED_TRACE(text);
        QString protocol = "p";
        QString identifier = "i";
        Properties properties = ports;
        EXPECT_FALSE(VideoId::Parse(text, protocol, identifier, properties));
        EXPECT_EQ(protocol, "p");
        EXPECT_EQ(identifier, "i");
        EXPECT_EQ(properties, ports);
    }
}

TEST(VideoIdTest, PropertiesAreFoundAndReplacedByExactName)
{
    Properties properties = {{"Level", "1"}, {"Offset", "4"}, {"Level", "2"}, {"InputLabel", "cam"}};
    // Level is listed twice, and the lookup returns the first, "1" and not "2".
    EXPECT_EQ(VideoId::FindElement(properties, VideoId::PropertyStrings::Level), "1");
    // The constant's text is "IntputLabel", so the entry spelled "InputLabel" does not match. A
    // null string means not found, which an empty value would not.
    EXPECT_TRUE(VideoId::FindElement(properties, VideoId::PropertyStrings::InputLabel).isNull());
    EXPECT_TRUE(VideoId::FindElement(properties, "level").isNull());
    // Changes both Level entries where they stand; order and length stay.
    VideoId::ReplaceElement(properties, {"Level", "9"});
    EXPECT_EQ(properties, (Properties{{"Level", "9"}, {"Offset", "4"}, {"Level", "9"}, {"InputLabel", "cam"}}));
    // Replacing a name that is not in the list adds nothing.
    VideoId::ReplaceElement(properties, {"Outports", "8"});
    EXPECT_EQ(properties.size(), 4);
    // The spelling is part of the written texts: with another one, the property would no longer be
    // found in texts already stored.
    EXPECT_EQ(VideoId::PropertyStrings::InputLabel, "IntputLabel");
}

// What ParseOut writes is a document other readers take; a name no element
// can carry gives no text at all.
TEST(VideoIdTest, WrittenIdentifiersAreWellFormed)
{
    testsupport::TempDir const dir;
    // The values contain &, <, > and quotes, which have to be escaped, and accented letters, which
    // test the encoding.
    QString const text = VideoId::ParseOut(VideoId::VideohubEthernetStr, "10.0.0.5 & <hub>",
                                           {{VideoId::PropertyStrings::OutputLabel, "A \"B\" <C>"},
                                            {VideoId::PropertyStrings::InputLabel, "\u00e9t\u00e9"}});
    ASSERT_FALSE(text.isEmpty());
    std::string const path = dir / "id.xml";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is checked.
    std::ofstream(path) << text.toStdString();
    EXPECT_TRUE(testsupport::XmlLintAccepts(path));
    QString protocol;
    QString identifier;
    Properties properties;
    EXPECT_TRUE(VideoId::Parse(text, protocol, identifier, properties));
    EXPECT_EQ(identifier, "10.0.0.5 & <hub>");
    EXPECT_EQ(VideoId::FindElement(properties, "IntputLabel"), "\u00e9t\u00e9");
    // Property names become element names. XML allows no leading digit, space or < there, and a
    // prefix such as ns: needs a declared namespace. One such name empties the whole result
    // instead of dropping just that property.
    for (char const* name : {"", "1st", "two words", "a<b", "ns:tag"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(VideoId::ParseOut(VideoId::CITPStr, "1", {{name, "v"}}).isEmpty());
    }
}

} // namespace
