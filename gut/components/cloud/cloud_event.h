#pragma once

#include "cloud/cloud_handles.h"

namespace cloud {

struct Event {
    enum Code : int {
        MessageArrived = 0,
        ObjectChanged = 2,
        ObjectAdded = 3,
        ObjectDeleted = 4,
        // Added to the code of an event delivered through a binding by group.
        ByGroup = 8,
    };

    int code;
    HGroup group;
    HObject<Object> object;
    HMessage<Message> message;
};

class EventHandler {
public:
    virtual ~EventHandler() = default;
    virtual void HandleEvent(Event const& event) = 0;
};

} // namespace cloud
