/*
 * Carries out the node driver's text commands for a cloud: joining one, taking and releasing group
 * locks, and counting the other members. The handlers share one cloud per process, which JoinCloud
 * creates on the started framework and which the other commands need before they can work. It
 * lives until the node shuts down, and each outcome goes back as an Answer.
 */
#include "NodeCommands.h"

#include "cloud/Cloud.h"
#include "cloud/lan/cloud_lantransport.h"

#include <chrono>
#include <cstdlib>
#include <memory>

namespace NodeDriver {

namespace {

// Hands out the owning pointer by reference, so JoinCloud can fill it and the shutdown step can
// empty it. Null means that no cloud runs.
std::unique_ptr<cloud::Cloud>& TheCloud()
{
    static std::unique_ptr<cloud::Cloud> instance;
    return instance;
}

// Reads argument `at` as a decimal number, and fails when it is absent, has trailing characters or
// exceeds 32 bits: "12x" stops at the x and is refused. The bound lets callers narrow the value to
// unsigned int without loss.
bool Number(Arguments const& arguments, std::size_t at, unsigned long& value)
{
    if (arguments.size() <= at)
        return false;
    char* end = nullptr;
    value = std::strtoul(arguments[at].c_str(), &end, 10);
    return *end == '\0' && value <= 0xFFFFFFFFul;
}

} // namespace

// "cloud <index>": the cloud of that index on the started framework, of
// every program kind, hearing its group and announced ready, so that the
// other nodes count this one among their members.
Answer JoinCloud(Node& node, Arguments const& arguments)
{
    unsigned long index = 0;
    if (arguments.size() != 1 || !Number(arguments, 0, index) || index > 7)
        return Answer::Error("usage: cloud <index 0-7>");
    std::unique_ptr<cloud::Cloud>& instance = TheCloud();
    if (instance)
        return Answer::Error("the cloud runs already");
    if (!node.Framework().IsInitialized())
        return Answer::Error("the framework is not started");
    instance = std::make_unique<cloud::Cloud>();
    instance->Initialize(node.Framework(), static_cast<unsigned int>(index), nullptr, {}, {},
                         cloud::Cloud::NoThreadStyle);
    // The cloud must hear its group before Go announces it. On failure it is dropped again, since
    // a kept instance would make the next "cloud" command answer that one runs already.
    if (!instance->GetLanTransport()->Attach(*instance)) {
        instance.reset();
        return Answer::Error("the cloud could not hear its group");
    }
    instance->Go();
    node.AtShutdown([] { TheCloud().reset(); });
    return Answer::Ok("index=" + std::to_string(index));
}

// "lock <group> [<time-out ms>]": locked=1 when every member granted, and
// how long it took.
Answer LockGroup(Node&, Arguments const& arguments)
{
    unsigned long group = 0;
    unsigned long timeout = cloud::Cloud::NoLockTimeout;
    if (arguments.empty() || arguments.size() > 2 || !Number(arguments, 0, group) ||
        (arguments.size() == 2 && !Number(arguments, 1, timeout)))
        return Answer::Error("usage: lock <group> [<time-out ms>]");
    std::unique_ptr<cloud::Cloud> const& instance = TheCloud();
    if (!instance)
        return Answer::Error("no cloud");
    auto const start = std::chrono::steady_clock::now();
    bool const locked = instance->Lock(static_cast<cloud::GroupId>(group), static_cast<unsigned int>(timeout));
    auto const took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // A lock that was not granted is still an Ok answer with locked=0; Error is kept for wrong
    // usage or no cloud.
    return Answer::Ok("locked=" + std::to_string(locked ? 1 : 0) + " ms=" + std::to_string(took.count()));
}

// "unlock <group>".
Answer UnlockGroup(Node&, Arguments const& arguments)
{
    unsigned long group = 0;
    if (arguments.size() != 1 || !Number(arguments, 0, group))
        return Answer::Error("usage: unlock <group>");
    std::unique_ptr<cloud::Cloud> const& instance = TheCloud();
    if (!instance)
        return Answer::Error("no cloud");
    instance->Unlock(static_cast<cloud::GroupId>(group));
    return Answer::Ok();
}

// "members": how many other nodes are in the cloud.
Answer Members(Node&, Arguments const&)
{
    std::unique_ptr<cloud::Cloud> const& instance = TheCloud();
    if (!instance)
        return Answer::Error("no cloud");
    // The list includes this node, so a cloud of three answers count=2, which is what
    // JoinCloudNodes waits for.
    return Answer::Ok("count=" + std::to_string(instance->GetLockNodes().size() - 1));
}

} // namespace NodeDriver
