#pragma once

#include "system/os/osrwlock.h"
#include "system/qorlib/string.h"

#include <cstdint>
#include <map>
#include <memory>

namespace Hardware {

class WidgetManager;
class WidgetReader;

// One device node of one widget class and, once opened, its descriptor. A
// small value copied freely: the widget manager holds the authoritative copy
// of each open node, device objects and callbacks hold copies.
//
// The descriptor is shared by the copies made after it was opened. A copy
// lets go of it with Close() or when it is destroyed, and the node is closed
// when the last copy lets go, so that no copy is ever left with the number of
// a closed descriptor that the system may have given to another file.
class WidgetMapData {
public:
    WidgetMapData() = default;
    // A node that is not open yet.
    WidgetMapData(qor::string<wchar_t> path, void const* classKey);
    WidgetMapData(WidgetMapData const& other);
    WidgetMapData(WidgetMapData&& other) noexcept;
    WidgetMapData& operator=(WidgetMapData const& other);
    WidgetMapData& operator=(WidgetMapData&& other) noexcept;
    virtual ~WidgetMapData();

    // The device directory followed by the node's name.
    qor::string<wchar_t> const& GetPath() const { return m_path; }
    // This copy's descriptor; -1 when it holds none.
    std::int32_t GetHandle() const { return m_handle; }
    void const* GetClassKey() const { return m_classKey; }
    // Whether both copies hold the same opening of a node.
    bool SharesDescriptor(WidgetMapData const& other) const;

    // Opens the node when this copy holds no descriptor yet; returns the
    // handle, -1 when the open failed.
    std::int32_t Open();
    // Lets go of this copy's descriptor: -1 when it held none; the result of
    // close(2) when it was the last holder, else 0.
    int Close();
    // Asks the driver to end a read blocked on the node; -1 when this copy
    // holds no descriptor, else the driver's result. A failing request is
    // reported to the manager's failure dispatch.
    int Cancel();

    // The node's reader thread (one per path), run by the widget manager.
    // StartReader starts it unless the path has one; StopReader ends it and
    // waits for it, or, called on the reader's own thread, lets it end after
    // the delivery under way and collects it later. Cleanup stops every reader.
    void StartReader();
    void StopReader();
    static void Cleanup();

    // First by class key address, then by path.
    bool operator<(WidgetMapData const& other) const;
    // Same class key and path; the descriptor is not compared.
    bool operator==(WidgetMapData const& other) const;

private:
    friend class WidgetReader;
    friend class WidgetManager;

    class Descriptor;
    void Release();
    // Takes the path's reader out of the thread map, for the caller to retire.
    static std::unique_ptr<WidgetReader> TakeReader(qor::string<wchar_t> const& path);

    qor::string<wchar_t> m_path;
    std::int32_t m_handle = -1;
    void const* m_classKey = nullptr;
    Descriptor* m_descriptor = nullptr;

    // Path to the reader of the node.
    static std::map<qor::string<wchar_t>, std::unique_ptr<WidgetReader>> s_widgetThreadMap;
    static Os::RwLock s_widgetThreadMapLock;
};

// The manager's dispatches, for the device base and the reader threads: data
// read from a node, and the errno of a failed system call on it.
void OnWidgetRead(WidgetMapData const& node, void* buffer, unsigned long length);
void OnWidgetFail(WidgetMapData const& node, unsigned long error);

} // namespace Hardware
