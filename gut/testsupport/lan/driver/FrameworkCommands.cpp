#include "testsupport/lan/driver/NodeCommands.h"

#include <cstdlib>

namespace NodeDriver {

namespace {

std::string Narrow(qor::string<wchar_t> const& wide)
{
    std::string narrow;
    for (wchar_t c : wide)
        narrow.push_back(static_cast<char>(c));
    return narrow;
}

} // namespace

// "start <port>": the framework on the session port, working on the
// driver's adapter; answers the node's guid and the adapter it chose.
Answer Start(Node& node, Arguments const& arguments)
{
    char* end = nullptr;
    unsigned long const port = arguments.size() == 1 ? std::strtoul(arguments[0].c_str(), &end, 10) : 0;
    if (port == 0 || port > 65535 || *end != '\0')
        return Answer::Error("usage: start <port 1-65535>");
    ZubNet::Framework& framework = node.Framework();
    Os::NetworkAdapter::Config preferred;
    for (char c : node.AdapterName())
        preferred.name.push_back(static_cast<wchar_t>(c));
    framework.GetAdapter().SetPreferredAdapter(Os::NetworkAdapter(preferred));
    WatchNodes(node);
    if (!framework.Initialize(static_cast<unsigned short>(port)))
        return Answer::Error("the framework did not start");
    return Stats(node, {});
}

// "stats": the framework's state, this node's identity and where it listens.
Answer Stats(Node& node, Arguments const&)
{
    ZubNet::Framework& framework = node.Framework();
    Os::NetworkAdapter const adapter = framework.GetAdapter().GetCurrentAdapter();
    std::string fields = "initialized=" + std::to_string(framework.IsInitialized() ? 1 : 0);
    fields += " port=" + std::to_string(framework.GetPort());
    fields += " base=" + Dotted(framework.GetMulticastBase());
    fields += " adapter=" + Narrow(adapter.GetName());
    fields += " address=" + Dotted(adapter.GetAddress());
    fields += " hardware=" + Hardware(adapter.GetHardwareAddress());
    if (framework.IsInitialized()) {
        fields += " guid=" + Name(ZubNet::GetGuid());
        fields += " udp=" + Endpoint(framework.GetUdpListener().GetUnicastAddress());
        fields += " tcp=" + Endpoint(framework.GetTcpListener().GetAddress());
    }
    return Answer::Ok(fields);
}

// "netnum <index>": gives the running node another node index, as the node
// program's net-number check does; its next messages carry the new guid.
Answer NetNum(Node&, Arguments const& arguments)
{
    char* end = nullptr;
    unsigned long const index = arguments.size() == 1 ? std::strtoul(arguments[0].c_str(), &end, 10) : 0;
    if (index == 0 || index > 0xFFFFFFFFul || *end != '\0')
        return Answer::Error("usage: netnum <index 1 or more>");
    GutApplication* application = GutApplication::Get();
    application->SetNodeIndex(static_cast<unsigned int>(index));
    return Answer::Ok("guid=" + Name(application->GetGuid()));
}

// "quit": the framework shuts down and the driver ends after the answer.
Answer Quit(Node& node, Arguments const&)
{
    node.Shutdown();
    node.Quit();
    return Answer::Ok();
}

} // namespace NodeDriver
