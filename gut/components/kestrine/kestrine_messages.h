#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>

#include <cstdint>
#include <map>
#include <vector>

class QHostAddress;

namespace KESTRINE {

// What callers hand to the HTTP client and what its signals deliver. The
// client tells requests apart by their dynamic type; all are Qt meta types,
// so they cross threads in queued signals.
class Msg_Base {
public:
    virtual ~Msg_Base() = default;
};

// The whole set of servers the client is to watch, as server keys
// ("a.b.c.d:port") in the order added.
class Msg_ServerList : public Msg_Base {
public:
    void addServer(QHostAddress const& address, unsigned short port);

    QList<QString> m_servers;
};

// Asks for a server's content listing.
class Msg_Enumeration_Request : public Msg_Base {};

// Asks for the thumbnail of one file.
class Msg_Thumbnail_Request : public Msg_Base {
public:
    uint8_t m_folder = 0;
    uint8_t m_file = 0;
};

// The outcome of one thumbnail request: the image as the server sent it and
// its SHA-1 digest in lower-case hexadecimal, both empty when it failed.
// Copies share the bytes.
class Msg_Thumbnail_Response : public Msg_Base {
public:
    uint8_t m_folder = 0;
    uint8_t m_file = 0;
    QByteArray m_hash;
    QByteArray m_image;
};

// A server's listing: folders of numbered files with names. No folder and
// file pair occurs twice, a folder is present only with a file, a folder's
// files keep the order they were added in, folders come out in ascending
// order. Copies own their own lists.
class Msg_Enumeration_Response : public Msg_Base {
public:
    struct MovieInfo {
        uint8_t m_file;
        QString m_name;
    };

    // False, changing nothing, when the pair is present already.
    bool addElement(unsigned char folder, unsigned char file, QString const& name);

    std::vector<uint8_t> getFolders() const;
    // 0 for an absent folder.
    unsigned int getNumFilesInFolder(unsigned char folder) const;
    // By position in the order added, below the folder's count (anything
    // else is a caller's error and fatal); 0 and an empty name for an
    // absent folder.
    unsigned char getFileNumber(unsigned char folder, unsigned char position) const;
    QString getFileName(unsigned char folder, unsigned char position) const;

private:
    MovieInfo const* Find(unsigned char folder, unsigned char position) const;

    // "folder_file" in decimal for each pair present.
    QSet<QString> m_keys;
    std::map<uint8_t, std::vector<MovieInfo>> m_folders;
};

} // namespace KESTRINE

Q_DECLARE_METATYPE(KESTRINE::Msg_ServerList)
Q_DECLARE_METATYPE(KESTRINE::Msg_Enumeration_Response)
Q_DECLARE_METATYPE(KESTRINE::Msg_Thumbnail_Request)
Q_DECLARE_METATYPE(KESTRINE::Msg_Thumbnail_Response)
