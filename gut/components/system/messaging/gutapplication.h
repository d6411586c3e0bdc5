#pragma once

#include <atomic>
#include <cstdint>

#include "qorlib/software_id.h"
#include "qorlib/string.h"

// The process-wide application object: the program's name, its software
// version and its quit state.
class GutApplication {
public:
    // The exit code held while the program runs; any other value means quitting.
    static constexpr int32_t running = 1;
    static constexpr software_id SoftwareVersion = gut_software_version;

    explicit GutApplication(wchar_t const* name);
    virtual ~GutApplication();
    GutApplication(GutApplication const&) = delete;
    GutApplication& operator=(GutApplication const&) = delete;

    static bool Is() { return M_pGutApplication.load(std::memory_order_acquire) != nullptr; }
    static GutApplication* Get() { return M_pGutApplication.load(std::memory_order_acquire); }

    qor::string<wchar_t> const& GetName() const { return m_name; }
    software_id GetSoftwareVersion() const { return SoftwareVersion; }
    bool IsQuitting() const { return m_exitCode.load(std::memory_order_acquire) != running; }
    // Keeps the exit code; the program ends with it.
    void Quit(int code) { m_exitCode.store(code, std::memory_order_release); }
    int GetExitCode() const { return m_exitCode.load(std::memory_order_acquire); }

private:
    static std::atomic<GutApplication*> M_pGutApplication;

    std::atomic<int32_t> m_exitCode{running};
    qor::string<wchar_t> m_name;
};
