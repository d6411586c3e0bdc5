// inetd.conf as the TFTP server looks into it: any bytes. Entries are
// lines, so a file split at a line break holds what its two parts hold; the
// entry this system adds, as update-inetd writes it, is found after any
// text, enabled or disabled by update-inetd's mark, and disabling it leaves
// the rest of the file as enabled as it was.
//
// Input: a directory, a zero byte, the file.

#include "system/os/ostftpserver.h"
#include "testsupport/fuzz/FuzzInput.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <string>
#include <string_view>

using Os::TftpServer;
using testsupport::fuzz::Check;

namespace {

// The entry as update-inetd writes it: its "\t" become tabs.
std::string Written(std::string const& directory)
{
    std::string const entry = TftpServer::InetdEntry(directory);
    std::string written;
    std::size_t from = 0;
    for (std::size_t at; (at = entry.find("\\t", from)) != std::string::npos; from = at + 2)
        written.append(entry, from, at - from).append(1, '\t');
    return written.append(entry, from);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::fuzz::FuzzInput input(data, size);
    std::string directory(input.Part());
    std::string const text(input.Rest());
    if (!TftpServer::IsValidDirectory(std::wstring(directory.begin(), directory.end())))
        directory = "/srv/tftp";

    bool const has = TftpServer::HasEntry(text, directory);
    bool const enabled = TftpServer::HasEnabledEntry(text);
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
        std::string_view const head = std::string_view(text).substr(0, at + 1);
        std::string_view const tail = std::string_view(text).substr(at + 1);
        Check(has == (TftpServer::HasEntry(head, directory) || TftpServer::HasEntry(tail, directory)),
              "an entry belongs to one line");
        Check(enabled == (TftpServer::HasEnabledEntry(head) || TftpServer::HasEnabledEntry(tail)),
              "an enabled entry belongs to one line");
    }

    std::string const before = text.empty() || text.back() == '\n' ? text : text + "\n";
    std::string const added = before + Written(directory) + "\n";
    Check(TftpServer::HasEntry(added, directory), "the added entry is found");
    Check(TftpServer::HasEnabledEntry(added), "the added entry is enabled");
    std::string const disabled = before + "#<off># " + Written(directory) + "\n";
    Check(TftpServer::HasEntry(disabled, directory), "the disabled entry is found");
    Check(TftpServer::HasEnabledEntry(disabled) == TftpServer::HasEnabledEntry(before),
          "a disabled entry enables nothing");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    std::string const conf = "# /etc/inetd.conf\n"
                             "#:STANDARD: These are standard services.\n"
                             "discard\t\tstream\ttcp\tnowait\troot\tinternal\n"
                             "#<off># tftp\t\tdgram\tudp\twait\troot\t/usr/sbin/in.tftpd\t/usr/sbin/in.tftpd -v /old\n"
                             "#:BOOT: TFTP service is provided primarily for booting.\n" +
                             Written("/srv/tftp") + "\n";
    seeds.Add("conf", std::string("/srv/tftp") + '\0' + conf);
    seeds.Add("disabled-only", std::string("/boot") + '\0' + "#<off># " + Written("/boot") + "\r\n");
}
