// The URL of a finished thumbnail request, read back into folder and file.

#include "kestrine/kestrine_thumbnail.h"
#include "testsupport/fuzz/FuzzTarget.h"

namespace {

QString const imagesPath = QStringLiteral("/kesws/Images/");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QString const url = QString::fromUtf8(reinterpret_cast<char const*>(data), static_cast<qsizetype>(size));
    KESTRINE::ReadThumbnailUrl(url, imagesPath);
    // Any text without an underscore before the images path, then a name
    // made from a folder and a file, gives them back.
    if (size >= 2) {
        QString authority = url.mid(2);
        authority.remove(QLatin1Char('_'));
        QString const made = authority + imagesPath + KESTRINE::ThumbnailName(data[0], data[1]);
        if (made.indexOf(imagesPath) == authority.size()) {
            KESTRINE::ThumbnailNumbers const read = KESTRINE::ReadThumbnailUrl(made, imagesPath);
            testsupport::fuzz::Check(read.folder == data[0] && read.file == data[1], "folder and file read back");
        }
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("thumbnail",
              (QStringLiteral("http://10.0.0.5:80") + imagesPath + KESTRINE::ThumbnailName(3, 12)).toStdString());
    seeds.Add("no-path", std::string("http://10.0.0.5:80/x_"));
}
