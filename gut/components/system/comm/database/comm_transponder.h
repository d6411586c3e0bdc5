#pragma once

// Change sets of an array turned into the application's events: a
// transponder hears the change signal of one sender (an array, Qt's
// direct connection, on the thread that applied the change) and fires its
// event for the objects it watches.

// moc cannot read the standard library's concepts, which the maps' ids
// reach; it needs no more of them than their names.
#ifndef Q_MOC_RUN
#include "system/comm/object/comm_object_map.h"
#endif

#include <QObject>
#include <QPointer>

#include <set>

namespace Comm {

class TransponderObjectChange_Base : public QObject {
    Q_OBJECT

public:
    // Connected to the sender's change signal unless it is null.
    explicit TransponderObjectChange_Base(QObject* sender);
    ~TransponderObjectChange_Base() override;

    // Hears this sender's changes instead of the one before.
    void ConnectMe(QObject& sender);
    void DisconnectMe();

    virtual void processChanges(Comm::ObjectMap const& objects) = 0;

public Q_SLOTS:
    void _processChanges(Comm::ObjectMap const& objects) { processChanges(objects); }

private:
    // Cleared by Qt when the sender goes first.
    QPointer<QObject> m_sender;
};

// A transponder whose event is T: an event of the application framework
// (Gut::MessageEvent, Gut::KnownMessageEvent) or one of a playback library.
template <class T>
class Transponder : public TransponderObjectChange_Base, public T {
public:
    explicit Transponder(QObject* sender) : TransponderObjectChange_Base(sender) {}
};

// Fires its event when a change set holds the watched object.
template <class T>
class ChangeTransponder : public Transponder<T> {
public:
    ChangeTransponder(QObject* sender, ObjectId watched) : Transponder<T>(sender), m_watched(watched) {}

    void SetWatched(ObjectId watched) { m_watched = watched; }
    void processChanges(ObjectMap const& objects) override
    {
        if (objects.count(m_watched))
            T::Set();
    }

private:
    ObjectId m_watched;
};

// Fires its event with each watched id a change set holds, in ascending id.
template <class T>
class MultipleChangeTransponder : public Transponder<T> {
public:
    explicit MultipleChangeTransponder(QObject* sender, std::set<ObjectId> watched = {})
        : Transponder<T>(sender), m_watched(std::move(watched))
    {}

    void Watch(ObjectId id) { m_watched.insert(id); }
    void Unwatch(ObjectId id) { m_watched.erase(id); }
    void processChanges(ObjectMap const& objects) override
    {
        for (auto const& [id, ref] : objects)
            if (m_watched.count(id))
                T::Set(id);
    }

private:
    std::set<ObjectId> m_watched;
};

// Hands each change set whole to its tag's Known: for a watcher whose work
// depends on the set rather than on single ids.
template <class T>
class KnownMapChangeTransponder : public Transponder<T> {
public:
    explicit KnownMapChangeTransponder(QObject* sender) : Transponder<T>(sender) {}

    void processChanges(ObjectMap const& objects) override { T::Known(objects); }
};

} // namespace Comm
