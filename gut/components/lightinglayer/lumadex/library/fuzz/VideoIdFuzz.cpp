// A video identifier text as a video patch record carries it, from a file
// or a peer. A text that does not read leaves the outputs as they were.

#include "lightinglayer/lumadex/library/lumadex_video_id.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QString const text =
        QString::fromUtf8(QByteArray::fromRawData(reinterpret_cast<char const*>(data), static_cast<qsizetype>(size)));
    QString protocol = QStringLiteral("unset");
    QString identifier;
    Lumadex::VideoId::Properties properties;
    if (!Lumadex::VideoId::Parse(text, protocol, identifier, properties)) {
        testsupport::fuzz::Check(protocol == QLatin1String("unset") && identifier.isNull() && properties.isEmpty(),
                                 "a text that does not read changed the outputs");
        return 0;
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    QString const text =
        Lumadex::VideoId::ParseOut(Lumadex::VideoId::CITPStr, QStringLiteral("2"),
                                   {{Lumadex::VideoId::PropertyStrings::Inports, QStringLiteral("16")},
                                    {Lumadex::VideoId::PropertyStrings::InputLabel, QStringLiteral("Camera 1")}});
    seeds.Add("citp", text.toStdString());
    seeds.Add("other-root", "<Other><Protocol>KumoEthernet</Protocol><Identifier>10.0.0.2</Identifier></Other>");
}
