/*
 * Reads a server's store straight from its files into a StoreImage, recording damage as text or
 * counts in the image. InspectStore picks a reader for each trial array by its kind of store, then
 * searches the whole tree for leftovers and parses the black box files that exist. Both array
 * readers hand their objects to Take, which enters them by key or notes what is wrong with them.
 */
#include "testsupport/comm/StoreInspection.h"

#include "system/comm/blackbox/comm_black_box.h"
#include "system/comm/blackbox/comm_store_damage_event.h"
#include "system/comm/store/comm_datastore_directory.h"
#include "system/comm/store/comm_object_file.h"
#include "system/os/osfeedback.h"
#include "system/qorlib/exception.h"
#include "system/xtti/archive_file.h"

#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>

namespace testsupport::trials {

namespace {

// Stands in place of an archive id after the last record of a file store.
constexpr std::uint32_t end_marker = 0xFFFFFFFF;

qor::gstring Wide(QString const& text)
{
    return qor::gstring(text.toStdWString().c_str());
}

// One object read from disk, as the array takes it or with its problem.
void Take(ArrayImage& image, std::uint64_t seed, std::uint32_t array, Comm::Object const* object,
          std::string const& where)
{
    // Gives null for a null object as well as for one of another type.
    auto const* trial = dynamic_cast<TrialObject const*>(object);
    if (!trial) {
        image.problems.push_back(where + " holds no trial object");
        return;
    }
    // A torn object does not claim its key, so a whole one with the same key is still entered
    // without a complaint.
    if (!trial->IsWhole(seed, array)) {
        image.problems.push_back(where + " holds " + Text(trial->State()) + " with a payload it never had");
        return;
    }
    // The first object with a key stays in the image and the later one is only reported.
    if (!image.objects.emplace(trial->key, trial->State()).second)
        image.problems.push_back(where + " holds key " + std::to_string(trial->key) + " a second time");
}

// The number is stored with its highest byte first: bytes 0, 0, 1, 2 give 258. A file of any other
// length counts as having no version.
std::optional<std::uint32_t> ReadVersion(QString const& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray const bytes = file.readAll();
    if (bytes.size() != 4)
        return std::nullopt;
    // The step through unsigned char matters where char is signed: a byte of 0xFF would otherwise
    // widen to 0xFFFFFFFF and overwrite the bytes above it.
    auto const byte = [&bytes](int i) { return std::uint32_t(static_cast<unsigned char>(bytes[i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// A directory that does not exist lists no files and gives an empty image without problems.
ArrayImage ReadDirectoryStore(QString const& path, std::uint64_t seed, std::uint32_t array)
{
    ArrayImage image;
    image.version = ReadVersion(path + "/" + QString::fromWCharArray(Comm::DatastoreDirectory::VersionFileName));
    QDir const dir(path);
    // Sorted by name, so which of two files with one key is kept does not depend on the file
    // system.
    for (QString const& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        Comm::archive_id const id = Comm::DatastoreDirectory::ParseArchiveId(Wide(name));
        // A name that gives no archive id is passed over and is not a problem.
        if (id == 0xFFFFFFFF)
            continue;
        bool badSkip = false;
        Comm::ObjectRef<Comm::Object> const object =
            Comm::ObjectFile::ReadObject(Wide(dir.filePath(name)), nullptr, false, id, throw_off, badSkip);
        std::string const where = "file " + name.toStdString();
        // One unreadable file is noted and the others are still read, unlike in a file store,
        // where reading stops at the first bad record.
        if (!object)
            image.problems.push_back(where + " does not read");
        else
            Take(image, seed, array, object.get(), where);
    }
    return image;
}

ArrayImage ReadFileStore(QString const& path, std::uint64_t seed, std::uint32_t array)
{
    ArrayImage image;
    // An absent file is an empty store, not a problem.
    if (!QFile::exists(path))
        return image;
    std::string const where = "file " + path.toStdString();
    // Lives until the function returns, so it covers the whole read, the handler below included.
    Os::InterceptFeedback const quiet(&Os::Alerts_To_Trace, 0);
    try {
        xtti::xtti_file_istream stream;
        stream.open(Wide(path).c_str());
        if (!stream.is_open() || stream.text) {
            image.problems.push_back(where + " does not open as a binary archive");
            return image;
        }
        stream.ReadHeader();
        // Ends only at the end marker, at a bad record or by an exception. Records count from 1 in
        // the messages.
        for (std::uint32_t record = 1;; ++record) {
            std::uint32_t archiveId = 0;
            std::uint32_t sequence = 0;
            stream >> archiveId;
            // Tested before the sequence is read, as none follows the marker. A failed read must
            // not pass for the end: a file cut off before its marker is reported as not reading,
            // even if its records so far were whole.
            if (stream.igood() && archiveId == end_marker)
                return image;
            stream >> sequence;
            Comm::ObjectRef<Comm::Object> const object(Comm::Object::LoadObject(stream));
            if (!stream.igood() || !object) {
                image.problems.push_back(where + " does not read at record " + std::to_string(record));
                return image;
            }
            Take(image, seed, array, object.get(), where + " record " + std::to_string(record));
        }
    } catch (qor::exception const& e) {
        // Objects taken before the exception stay in the image beside the problem.
        image.problems.push_back(where + " does not read: " + QString::fromStdWString(e.gwhat()).toStdString());
    }
    return image;
}

// The code of the record at `offset`, which frames.
unsigned short Code(QByteArray const& bytes, qint64 offset)
{
    // The stream reads the caller's bytes without copying them, so they must outlive it.
    QDataStream stream(QByteArray::fromRawData(bytes.constData() + offset, bytes.size() - offset));
    stream.setVersion(Comm::BlackBox::StreamVersion);
    Comm::BlackBox::Event event;
    stream >> event;
    return event.code;
}

// A record is looked for at every byte after one that frames none, as the
// store does: a disk that tore or lost a write leaves whole records after
// the damage.
BlackBoxFile ReadBlackBoxFile(QString const& path)
{
    BlackBoxFile read;
    read.name = QFileInfo(path).fileName().toStdString();
    QFile file(path);
    // A file that does not open still gets an entry, with its name and zero counts.
    if (!file.open(QIODevice::ReadOnly))
        return read;
    QByteArray const bytes = file.readAll();
    qint64 end = 0;
    // A record of 10 bytes, 3 stray bytes, another record of 10 and 2 more stray bytes give 2
    // records, 5 unframed bytes and a tail of 2.
    for (qint64 at = 0; at < bytes.size();) {
        // Asking for an end beyond `at` also makes sure that the loop moves on.
        if (qint64 const next = Comm::BlackBox::RecordEnd(bytes, at); next > at) {
            ++read.records;
            read.damage += Code(bytes, at) == Comm::StoreDamageEvent::Code;
            at = end = next;
            continue;
        }
        ++read.unframed;
        ++at;
    }
    // Without any record `end` is still 0, and the whole file is tail.
    read.tail = bytes.size() - end;
    return read;
}

} // namespace

unsigned StoreImage::BlackBoxRecords() const
{
    unsigned records = 0;
    for (BlackBoxFile const& file : blackBox)
        records += file.records;
    return records;
}

unsigned StoreImage::BlackBoxDamage() const
{
    unsigned damage = 0;
    for (BlackBoxFile const& file : blackBox)
        damage += file.damage;
    return damage;
}

StoreImage InspectStore(std::string const& serverPath, std::uint64_t seed)
{
    StoreImage image;
    QString const path = QString::fromStdString(serverPath);
    for (TrialArray const& array : TrialArrays()) {
        QString const name = QString::fromWCharArray(array.name);
        // Every trial array gets an entry, even with nothing on disk.
        image.arrays[array.id] = array.store == Store::File ? ReadFileStore(path + "/" + name + ".z3", seed, array.id)
                                                            : ReadDirectoryStore(path + "/" + name, seed, array.id);
    }
    QString const journal = QString::fromWCharArray(Comm::DatastoreDirectory::JournalFileName);
    // Hidden files and subdirectories are included, so a temporary is found wherever it was left.
    QDirIterator files(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QString const file = files.next();
        // The pass journal stays, empty, between commits.
        bool const journalled = files.fileName() == journal && files.fileInfo().size() > 0;
        if (journalled || Comm::ObjectFile::IsTemporaryName(Wide(files.fileName())))
            image.leftovers.push_back(QDir(path).relativeFilePath(file).toStdString());
    }
    // The iterator promises no order; sorting makes two images comparable.
    std::sort(image.leftovers.begin(), image.leftovers.end());
    for (int index = 0; index < Comm::BlackBox::FileCount; ++index) {
        QString const file = path + "/blackbox/" + QString::number(index) + ".zbb";
        // Missing files are skipped, so an entry's place in the list need not be its file's
        // number; its name tells that.
        if (QFile::exists(file))
            image.blackBox.push_back(ReadBlackBoxFile(file));
    }
    return image;
}

} // namespace testsupport::trials
