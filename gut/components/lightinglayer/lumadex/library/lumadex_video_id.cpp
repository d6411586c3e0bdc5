/*
 * Writes a video identifier as a small XML document and reads it back, and looks up or changes
 * entries in its property list. Each property becomes an element whose tag is the property's name,
 * so writing first checks the names against the XML grammar. Reading fills the caller's variables
 * from whichever known elements it finds.
 */
#include "lightinglayer/lumadex/library/lumadex_video_id.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/os/oslog.h"

#include <QDomDocument>
#include <QDomElement>

namespace Lumadex {

QString const VideoId::VideohubEthernetStr = QStringLiteral("VideohubEthernet");
QString const VideoId::MatrixPro2EthernetStr = QStringLiteral("MatrixPro2Ethernet");
QString const VideoId::MatrixProEthernetStr = QStringLiteral("MatrixProEthernet");
QString const VideoId::GVNativeEthernetStr = QStringLiteral("GVNativeEthernet");
QString const VideoId::LightwareEthernetStr = QStringLiteral("LightwareEthernet");
QString const VideoId::KumoEthernetStr = QStringLiteral("KumoEthernet");
QString const VideoId::KestrineStr = QStringLiteral("Kestrine");
QString const VideoId::CITPStr = QStringLiteral("CITP");

QString const VideoId::PropertyStrings::Inports = QStringLiteral("Inports");
QString const VideoId::PropertyStrings::Outports = QStringLiteral("Outports");
QString const VideoId::PropertyStrings::Offset = QStringLiteral("Offset");
QString const VideoId::PropertyStrings::Level = QStringLiteral("Level");
QString const VideoId::PropertyStrings::OutputLabel = QStringLiteral("OutputLabel");
QString const VideoId::PropertyStrings::InputLabel = QStringLiteral("IntputLabel");

namespace {

Os::Log::Context const& VideoIdLogContext()
{
    static Os::Log::Context const context("VideoId", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

// The letters of XML 1.0's name characters, without the colon, which
// namespace-aware readers give its own meaning.
bool IsNameStart(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// Adds the characters allowed only after the first. "Level2" is therefore a name, while "2Level"
// fails at its first character.
bool IsNameChar(char32_t c)
{
    return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Names that start with "xml" in any case are reserved, but readers take
// them; only the grammar is checked.
bool IsXmlName(QString const& name)
{
    // Full code points are needed here: a character above 0xFFFF is two UTF-16 units, and neither
    // unit alone lies in the accepted ranges.
    QList<uint> const code = name.toUcs4();
    // The empty test must come first, since an empty list has no front element.
    if (code.isEmpty() || !IsNameStart(code.front()))
        return false;
    for (uint c : code)
        if (!IsNameChar(c))
            return false;
    return true;
}

} // namespace

// Checks all names before building anything, so one bad name gives a null string and no partial
// document. The protocol, the identifier and the property values are not restricted this way,
// because they are written as text and not as tags.
QString VideoId::ParseOut(QString const& protocol, QString const& identifier, Properties const& properties)
{
    for (Property const& property : properties)
        if (!IsXmlName(property.first)) {
            OS_LOG(VideoIdLogContext(), Os::Log::Error,
                   "Video identifier property name is no XML name: \"" << property.first.toUtf8().constData() << "\"");
            return QString();
        }
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("Videorecord"));
    document.appendChild(root);
    // Text goes in through a text node, so characters such as "<" and "&" are escaped when the
    // document is turned into a string.
    auto const addText = [&document](QDomElement& parent, QString const& tag, QString const& text) {
        QDomElement element = document.createElement(tag);
        parent.appendChild(element);
        element.appendChild(document.createTextNode(text));
    };
    addText(root, QStringLiteral("Protocol"), protocol);
    addText(root, QStringLiteral("Identifier"), identifier);
    QDomElement list = document.createElement(QStringLiteral("Properties"));
    // The list element is added even when there are no properties.
    root.appendChild(list);
    for (Property const& property : properties)
        addText(list, property.first, property.second);
    return document.toString(1);
}

// Returns false, with the outputs untouched, when the text is not well-formed XML. Otherwise it
// returns true even if an expected element is absent, and that output keeps the caller's value.
// Properties are appended to those already in the list, so a caller who wants only the parsed ones
// must pass an empty list.
bool VideoId::Parse(QString const& text, QString& protocol, QString& identifier, Properties& properties)
{
    QDomDocument document;
    if (!document.setContent(text))
        return false;
    QDomElement const root = document.documentElement();
    if (root.isNull())
        return false;
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        // A node that is no element, such as a comment, converts to a null element with an empty
        // tag name and matches none of the branches.
        QDomElement const element = node.toElement();
        if (element.tagName() == QLatin1String("Protocol")) {
            // If the element occurs more than once, the last one wins.
            protocol = element.text();
        } else if (element.tagName() == QLatin1String("Identifier")) {
            identifier = element.text();
        } else if (element.tagName() == QLatin1String("Properties")) {
            for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
                QDomElement const property = child.toElement();
                properties.append(Property(property.tagName(), property.text()));
            }
        }
    }
    return true;
}

// Returns the value of the first property with exactly this name, letter case counting, or a null
// string when there is none.
QString VideoId::FindElement(Properties const& properties, QString const& name)
{
    for (Property const& property : properties)
        if (property.first == name)
            return property.second;
    return QString();
}

// Changes each entry of that name, not just the first, and adds nothing when the name is absent.
// With Level=1 and Level=2 held, replacing by Level=5 leaves two entries of 5.
void VideoId::ReplaceElement(Properties& properties, Property const& property)
{
    for (Property& held : properties)
        if (held.first == property.first)
            held.second = property.second;
}

} // namespace Lumadex
