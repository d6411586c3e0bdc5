#pragma once

// Logging of the archive encodings: Error lines carry the call stack,
// Information and Debug lines do not.

#include "system/os/oslog.h"
#include "system/qorlib/text.h"
#include "system/xtti/xtti.h"

#include <exception>

#define XTTI_LOG_(context, severity, with_stack, message)                                                              \
    do {                                                                                                               \
        ::Os::Log::Context const& xtti_log_context_ = (context);                                                       \
        if (xtti_log_context_.IsEnabled(severity)) {                                                                   \
            ::qor::text_base<char> xtti_log_text_(::Os::Log::TextCapacity, 0);                                         \
            xtti_log_text_ << message;                                                                                 \
            ::xtti::log_line(xtti_log_context_, severity, with_stack, __FILE__, __PRETTY_FUNCTION__, __LINE__,         \
                             xtti_log_text_);                                                                          \
        }                                                                                                              \
    } while (0)

#define XTTI_ERROR(message) XTTI_LOG_(::xtti::XttiLogContext(), ::Os::Log::Error, true, message)
#define XTTI_INFO(message) XTTI_LOG_(::xtti::XttiLogContext(), ::Os::Log::Information, false, message)
#define XTTI_DEBUG(message) XTTI_LOG_(::xtti::XttiLogContext(), ::Os::Log::Debug, false, message)

namespace xtti {

void log_line(Os::Log::Context const& context, Os::Log::Severity severity, bool with_stack, char const* file,
              char const* function, unsigned line, qor::text_base<char> const& text);

// The text of an exception in flight, and for a qor::exception a new line
// and the call stack it carries.
void append_exception(qor::text_base<char>& text, std::exception_ptr const& e);

} // namespace xtti
