#pragma once

#include "system/qorlib/thread_safety.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// One request a simulated node received: its code, the bytes of its input
// buffer (as long as the driver knows it to be) and the argument pointer the
// caller passed.
struct DeviceRequest {
    std::uint32_t code = 0;
    std::vector<std::uint8_t> input;
    void const* argument = nullptr;
};

// What a simulated device answers about itself.
struct DeviceIdentity {
    std::uint16_t productId = 0;
    std::uint32_t serialNumber = 0;
    std::array<std::uint8_t, 10> version{};
};

// How a simulated device is plugged.
struct NodeOptions {
    DeviceIdentity identity;
    // The terminal cannot be opened until the node is unlocked.
    bool locked = false;
};

class DeviceSimulator;

// One simulated device: a node in the simulator's device directory, a
// symbolic link to the slave of a raw-mode pseudo-terminal. What the library
// opens, reads and writes is that terminal; what the simulator writes into
// the master side the library reads as device reports, and what the library
// writes the simulator reads back from the master.
class SimulatedNode {
public:
    SimulatedNode(SimulatedNode const&) = delete;
    SimulatedNode& operator=(SimulatedNode const&) = delete;
    ~SimulatedNode();

    // The node's name ("umdmx0") and full path in the device directory.
    std::string const& Name() const { return m_name; }
    std::string const& Path() const { return m_path; }
    std::wstring WidePath() const { return std::wstring(m_path.begin(), m_path.end()); }

    // Writes one device report and waits until it has been read out of the
    // terminal, so that the next report arrives in a read of its own. False
    // when nobody read it within the time (it is then thrown away).
    bool Report(std::vector<std::uint8_t> const& bytes, unsigned int timeoutMs = 2000);
    // What the library has written to the device: `count` bytes, or fewer
    // when no more came within the time.
    std::vector<std::uint8_t> ReadOutput(std::size_t count, unsigned int timeoutMs = 2000);

    // Ends every read blocked on the node with EINTR, as a signal would.
    void Interrupt();
    // How many descriptors of this process hold the node's terminal, the
    // simulator's own apart: 0 once the library has let go of the node.
    std::size_t OpenCount() const;
    // Waits until some thread is blocked reading the node.
    bool WaitUntilRead(unsigned int timeoutMs = 2000) const;
    // The device stops answering: the terminal is hung up, so a blocked read
    // fails with EIO and later reads return 0 bytes, and requests fail with
    // EIO. Returns once no read is blocked on the node any more.
    void HangUp();
    // The node leaves the device directory.
    void Unlink();
    // Both, as a device that is pulled out: hang-up first, then the node goes.
    void Unplug();
    // A node made locked cannot be opened until it is unlocked.
    void Unlock();

    void SetIdentity(DeviceIdentity const& identity);
    // The whole 16-byte information record, for records the identity cannot
    // express.
    void SetInfoRecord(std::array<std::uint8_t, 16> const& record);
    // The bytes a request's output buffer receives (zeros when not set). A
    // request whose one buffer goes both ways keeps its input unless set.
    void SetAnswer(std::uint32_t code, std::vector<std::uint8_t> const& bytes);
    // Makes a request fail with the error from now on; 0 lets it succeed again.
    void FailRequest(std::uint32_t code, int error);
    // A cancel normally ends the blocked reads with EINTR and leaves the
    // node as it was. With this set it hangs the terminal up instead, so the
    // read fails with EIO, as in a driver whose cancelled reads fail.
    void SetCancelHangsUp(bool hangsUp);

    std::vector<DeviceRequest> Requests() const;
    std::size_t CountRequests(std::uint32_t code) const;

private:
    friend class DeviceSimulator;
    SimulatedNode(DeviceSimulator& simulator, std::string name, std::string path);

    // The descriptor is one of the library's on the node's terminal.
    bool IsOpenOnThisNode(int descriptor) const;
    int Answer(std::uint32_t code, void* argument);

    DeviceSimulator& m_simulator;
    std::string const m_name;
    std::string const m_path;
    // Used by a reader's thread while the test may hang the node up: a use
    // and the close exclude each other, so a reader never reaches a number
    // the process has given to another file.
    std::atomic<int> m_master{-1};
    qor::checked_mutex m_masterLock;
    // Set while the node is made, before any other thread sees it.
    int m_slave = -1; // the simulator's own, for raw mode and to see what is unread
    dev_t m_device = 0;
    // Whether the node's path is in the device directory: under the simulator's lock, whose
    // class is not complete here for the analysis to name it.
    bool m_linked = false;

    mutable qor::checked_mutex m_lock;
    bool m_hungUp GUT_GUARDED_BY(m_lock) = false;
    bool m_cancelHangsUp GUT_GUARDED_BY(m_lock) = false;
    std::array<std::uint8_t, 16> m_info GUT_GUARDED_BY(m_lock){};
    std::array<std::uint8_t, 10> m_version GUT_GUARDED_BY(m_lock){};
    std::map<std::uint32_t, std::vector<std::uint8_t>> m_answers GUT_GUARDED_BY(m_lock);
    std::map<std::uint32_t, int> m_failures GUT_GUARDED_BY(m_lock);
    std::vector<DeviceRequest> m_requests GUT_GUARDED_BY(m_lock);
    qor::checked_mutex m_reportLock;
};

// The USB panel driver as tests see it: a temporary device directory that
// stands for "/dev/" (through the root prefix) and the entry point of every
// driver request, which answers the requests of its nodes: the information
// and version records, the beacon, the cancel (which ends the reads blocked
// on the node) and the families' requests, whose buffer sizes it is told.
// Every request is recorded with its code and bytes. One simulator at a time.
//
// Destroying it stops the widget manager and the watch first, so that no
// thread of the library is left watching or reading its nodes.
class DeviceSimulator {
public:
    DeviceSimulator();
    ~DeviceSimulator();
    DeviceSimulator(DeviceSimulator const&) = delete;
    DeviceSimulator& operator=(DeviceSimulator const&) = delete;

    // The device directory, ending with "/".
    std::string const& Directory() const { return m_directory; }

    // A device of a widget class: the node is the class's pattern with the index.
    SimulatedNode& Plug(void const* classKey, int index, NodeOptions const& options = {});
    SimulatedNode& Plug(void const* classKey, int index, DeviceIdentity const& identity);
    // A device under any name.
    SimulatedNode& PlugNamed(std::string const& name, NodeOptions const& options = {});

    // An entry of the directory that is no device (a change the watch sees).
    void CreateFile(std::string const& name) const;
    void RemoveFile(std::string const& name) const;

    // The sizes of a family request's input and output buffers, which the
    // driver knows; unknown requests fail with ENOTTY.
    void DefineRequest(std::uint32_t code, std::size_t inputLength, std::size_t outputLength);

private:
    friend class SimulatedNode;
    struct Sizes {
        std::size_t input = 0;
        std::size_t output = 0;
    };

    static int Ioctl(int descriptor, unsigned long request, void* argument);
    bool FindSizes(std::uint32_t code, Sizes& sizes) const;

    TempDir m_root;
    std::string m_directory;
    ScopedRootPrefix m_prefix;
    int (*m_previousIoctl)(int, unsigned long, void*) = nullptr;
    bool m_ignoresHangUp = false;
    mutable qor::checked_mutex m_lock;
    std::vector<std::unique_ptr<SimulatedNode>> m_nodes GUT_GUARDED_BY(m_lock);
    std::map<std::uint32_t, Sizes> m_sizes GUT_GUARDED_BY(m_lock);
};

} // namespace testsupport
