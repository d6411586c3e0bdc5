/*
 * Implements the server list and the listing container that pass between callers and the HTTP
 * client. Adding a file records its pair in a key set, which turns repeats away, and its data in a
 * map by folder; the getters read the map alone.
 */
#include "kestrine/kestrine_messages.h"

#include "kestrine/kestrine_stack.h"
#include "system/qorlib/globals.h"

namespace KESTRINE {

void Msg_ServerList::addServer(QHostAddress const& address, unsigned short port)
{
    m_servers.append(kestrine_stack::makeServer(address, port));
}

bool Msg_Enumeration_Response::addElement(unsigned char folder, unsigned char file, QString const& name)
{
    // The separator keeps pairs apart: folder 1 with file 12 gives 1_12 and folder 11 with file 2
    // gives 11_2, where both would read 112 without it.
    QString const key = QString::number(folder) + QLatin1Char('_') + QString::number(file);
    if (m_keys.contains(key))
        return false;
    m_keys.insert(key);
    m_folders[folder].push_back(MovieInfo{file, name});
    return true;
}

std::vector<uint8_t> Msg_Enumeration_Response::getFolders() const
{
    std::vector<uint8_t> folders;
    folders.reserve(m_folders.size());
    for (auto const& [folder, files] : m_folders)
        folders.push_back(folder);
    return folders;
}

unsigned int Msg_Enumeration_Response::getNumFilesInFolder(unsigned char folder) const
{
    auto const found = m_folders.find(folder);
    return found == m_folders.end() ? 0u : static_cast<unsigned int>(found->second.size());
}

Msg_Enumeration_Response::MovieInfo const* Msg_Enumeration_Response::Find(unsigned char folder,
                                                                          unsigned char position) const
{
    auto const found = m_folders.find(folder);
    if (found == m_folders.end())
        return nullptr;
    Verify(position < found->second.size());
    // The pointer holds only until the next file is added to this folder, as that may move the
    // vector's elements.
    return &found->second[position];
}

unsigned char Msg_Enumeration_Response::getFileNumber(unsigned char folder, unsigned char position) const
{
    MovieInfo const* info = Find(folder, position);
    return info ? info->m_file : 0;
}

QString Msg_Enumeration_Response::getFileName(unsigned char folder, unsigned char position) const
{
    MovieInfo const* info = Find(folder, position);
    return info ? info->m_name : QString();
}

} // namespace KESTRINE
