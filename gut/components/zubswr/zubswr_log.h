#pragma once

#include "system/os/oslog.h"

namespace ZubSwr {

// "ZubSwr", a root context with every severity on, and its children for the
// device messages and the image repository.
Os::Log::Context const& ZubSwrLogContext();
Os::Log::Context const& ControllerLogContext();
Os::Log::Context const& LoaderLogContext();

} // namespace ZubSwr
