// SPDX-License-Identifier: MIT
#define VESKARO_PULSE_LIBRARY_IMPLEMENTATION
#include "platform/linux/pulse/pulse_library.h"

#include <dlfcn.h>

#include <atomic>

#include <QString>

#include "core/shell/diagnostic_log.h"

namespace veskaro {

namespace {

// Opens libpulse at run time and fills one table with the addresses of the functions the
// PulseAudio layers call. The first get() runs load() in a static initializer, so threads asking
// together share one load, and a failure stays null until the process ends. isOpened() reads a
// separate flag and so loads nothing.
std::atomic<bool> g_opened{false};

const PulseLibrary* load()
{
    g_opened.store(true);
    // Never closed: the sound server's thread runs its code until the end.
    void* handle = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        DiagnosticLog::write(QStringLiteral("PulseAudio のライブラリを読み込めませんでした: %1")
                                 .arg(QString::fromLocal8Bit(dlerror())));
        return nullptr;
    }
    auto* table = new PulseLibrary;
    bool complete = true;
// One missing symbol leaves complete false for good, so a table with gaps is never handed out.
#define VESKARO_PULSE_RESOLVE(name)                                                                                    \
    table->name##_fn = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                                      \
    complete = complete && table->name##_fn != nullptr;
    VESKARO_PULSE_FUNCTIONS(VESKARO_PULSE_RESOLVE)
#undef VESKARO_PULSE_RESOLVE
    if (!complete) {
        DiagnosticLog::write(QStringLiteral("PulseAudio のライブラリに必要な関数がありません"));
        delete table;
        return nullptr;
    }
    return table;
}

} // namespace

const PulseLibrary* PulseLibrary::get()
{
    static const PulseLibrary* const table = load();
    return table;
}

bool PulseLibrary::isOpened()
{
    return g_opened.load();
}

} // namespace veskaro
