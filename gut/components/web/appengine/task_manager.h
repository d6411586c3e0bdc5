#pragma once

#include "system/qorlib/circ.h"
#include "system/qorlib/ptr.h"
#include "web/appengine/appengine_task.h"

#include <QMetaMethod>
#include <QObject>

#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace Task {
class Queue;
}

namespace AppEngine {

// What a receiver's completion slot may ask while it runs: which task
// finished (by the tag its starter gave it) and how.
struct Completion {
    std::string tag;
    Outcome outcome;
};

} // namespace AppEngine

// The console application's task engine: the console's long operations run
// one at a time, in order, on one queue of the process.
class TaskManager {
public:
    TaskManager() = delete;

    // Takes the task out of the pointer and queues it, and afterwards
    // invokes the receiver's slot, named by its signature in Qt's slot
    // notation ("1UnpatchComplete()"), once, from the receiver's thread's
    // event loop, after this call returned; the slot takes the task's
    // completion with TakeCompletion. The counter becomes the task's number
    // in the queue. False, the task left in the pointer, without a task, a
    // receiver or a slot of that signature without arguments; the modal
    // flag, the parent and the second member are not used.
    static bool DoTask(qor::ptr<AppEngine::Task>& task, circ& counter, bool modal, QWidget* parent, QObject* receiver,
                       char const* member, char const* member2);

    // The oldest completion handed to the receiver's slot and not taken
    // yet; none when a slot runs that the task manager did not invoke.
    static std::optional<AppEngine::Completion> TakeCompletion(QObject const& receiver);

    // The queue, started on first use; it ends with the process's
    // components (Os::AtProcessEnd).
    static Task::Queue& Queue();
    // Closes the queue after the task it runs; tasks waiting in it never
    // run. A task taken afterwards starts a new queue.
    static void Shutdown();

    // Keeps the completion for the receiver and queues its slot; on the queue's thread.
    static void PostCompletion(QObject& receiver, QMetaMethod const& slot, AppEngine::Completion completion);
};
