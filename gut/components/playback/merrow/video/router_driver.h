#pragma once

#include "playback/merrow/playparam.h"
#include "playback/merrow/video/video_engine.h"
#include "system/os/oscriticalsection.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace pb::Video {

class VideoQThread;

// What every router driver shares: its kind's connection thread, taken once
// when made (so that no later call starts it again), the direct connections
// to it, their tear-down and the driver's Finish. A driver binds at the end
// of its constructor and unbinds first in its destructor, so that the thread
// never reaches a slot of a driver half made or half gone.
class RouterDriver : public QObject, public Engine {
    Q_OBJECT

public:
    // The direct connections a driver may make with its thread.
    enum Binding : unsigned int {
        BindWrite = 1u << 0,
        BindAbort = 1u << 1,
        BindConnected = 1u << 2,
        BindDisconnected = 1u << 3,
        BindKeepTimeout = 1u << 4,
        BindRead = 1u << 5,
        BindAll = (1u << 6) - 1,
    };

    ~RouterDriver() override;

    // "Finish <name>  engine", then the kind's thread stopped.
    void Finish() override;

signals:
    void Write(QString const& address, char const* bytes, int length);
    void Abort(QString const& address);

public slots:
    // Each on the connection thread, under the slot lock.
    virtual void KeepTimeout() {}
    virtual void Connected() {}
    virtual void Disconnected() {}
    virtual void ReadData(QString const& address, QByteArray const& bytes);

protected:
    // `name` heads the driver's log lines ("Videohub", "MatrixPro", ...); the
    // thread is told of the address at once.
    RouterDriver(QString const& id, VideoQThread& thread, char const* name, Os::Log::Context const& context);

    // The chosen connections, each failure logged as "<name> <slot> connection fails".
    void Bind(unsigned int bindings);
    // Every connection undone, a slot already running let finish, and the
    // address given up to the thread.
    void Unbind();

    void Send(char const* bytes, std::size_t length);

    // The frame's walk, under m_lock held by the caller: every parameter of
    // every fixture whose set is known and whose output the router has, with
    // that output, in ascending fixture id.
    template <class Visit>
    void ForEachParam(unsigned int ports, Visit&& visit) const
    {
        for (auto const& [fixture, payload] : m_fixtures) {
            auto const output = static_cast<unsigned int>(payload.output);
            if (!payload.params || output >= ports)
                continue;
            for (PlayParam const& param : *payload.params)
                visit(output, param);
        }
    }

    // A fixture's identifier read: its properties and its "Offset" (0 when
    // missing or no number); false when it does not parse.
    static bool ReadFixture(QString const& id, Lumadex::VideoId::Properties& properties, int& offset);
    // Whether the offset is an output of `ports`; if not, logged as
    // "<name> offset out of range for device max <ports>, <offset>".
    bool OffsetFits(int offset, unsigned int ports) const;

    // A label without control characters (a line end would end the command
    // early and let the rest be read as one of its own), at most `room` of them.
    static QString CleanLabel(QString const& label, std::size_t room);
    // The number of outputs the "Outports" property names when it is one of
    // `allowed`, else `otherwise`.
    static unsigned int OutportsOf(Lumadex::VideoId::Properties const& properties,
                                   std::initializer_list<unsigned int> allowed, unsigned int otherwise);

    VideoQThread& m_thread;
    char const* const m_name;
    Os::Log::Context const& m_context;
    // Held by the slots and by Unbind once disconnected. Recursive: a slot's
    // Abort aborts the socket at once, whose disconnection reaches the
    // driver's Disconnected within it.
    using SlotHold = Os::Key;
    Os::CriticalSection m_slotLock;

private:
    bool m_added = true;
};

} // namespace pb::Video
