#pragma once

#include "kestrine/kestrine_messages.h"

#include <tuple>
#include <vector>

namespace kestrinetest {

// One listed file: folder, file number and name.
using Listed = std::tuple<unsigned, unsigned, QString>;

// Every file of a listing, folder by folder, in the order read back.
inline std::vector<Listed> Contents(KESTRINE::Msg_Enumeration_Response const& response)
{
    std::vector<Listed> contents;
    for (uint8_t folder : response.getFolders())
        for (unsigned i = 0; i < response.getNumFilesInFolder(folder); ++i)
            contents.emplace_back(folder, response.getFileNumber(folder, static_cast<unsigned char>(i)),
                                  response.getFileName(folder, static_cast<unsigned char>(i)));
    return contents;
}

} // namespace kestrinetest
