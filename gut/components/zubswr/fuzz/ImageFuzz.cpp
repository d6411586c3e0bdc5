// Downloaded software images: any bytes, checked as a download checks them,
// in its blocks and whole, with the same verdict.

#include "system/os/osarchive.h"
#include "zubswr/zubswr_image.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

using ZubSwr::ImageCheck;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    ImageCheck whole;
    whole.Feed(data, size);
    ImageCheck blocks;
    for (std::size_t at = 0; at < size; at += 1420)
        blocks.Feed(data + at, std::min<std::size_t>(1420, size - at));
    testsupport::fuzz::Check(whole.Finish() == blocks.Finish(), "same verdict in blocks");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    // An image as the system's archive writer makes it.
    char dir[] = "/tmp/zubswr-seed-XXXXXX";
    if (!::mkdtemp(dir))
        return;
    std::string const base(dir);
    {
        std::ofstream(base + "/rx5k") << std::string(3000, 'r') << "node image";
    }
    std::string const archive = base + "/image.tar.gz";
    Os::Archive writer(qor::string<wchar_t>(archive.c_str()));
    if (writer.Create() && writer.Add(qor::string<wchar_t>(base.c_str()).c_str(), L"rx5k") && writer.Close()) {
        std::ifstream in(archive, std::ios::binary);
        std::string const bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        seeds.Add("image", bytes);
        seeds.Add("image-cut", bytes.substr(0, bytes.size() / 2));
    }
    std::remove(archive.c_str());
    std::remove((base + "/rx5k").c_str());
    ::rmdir(dir);
}
