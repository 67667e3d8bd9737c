// SPDX-License-Identifier: MIT
// The few questions and orders the program sends the PulseAudio server, each
// answered within the connection's time limit (none when it is not).
// Never call from the sound server's own thread.
#pragma once

#include <optional>
#include <vector>

#include <QString>

#include <pulse/pulseaudio.h>

namespace veskaro {

class PulseConnection;

namespace PulseQueries {

struct ServerDefaults {
    QString sourceName;
    QString sinkName;
};
struct Source {
    uint32_t index = 0;
    QString name;
    QString description;
    bool isMonitor = false;
    bool mute = false;
    pa_sample_spec sampleFormat{};
    pa_channel_map map{};
};
struct Sink {
    QString name;
    bool mute = false;
    pa_cvolume volume{};
    QString bus; // device.bus
    QString api; // device.api
};

[[nodiscard]] std::optional<ServerDefaults> serverDefaults(PulseConnection& c);
[[nodiscard]] std::optional<std::vector<Source>> sources(PulseConnection& c);
[[nodiscard]] std::optional<Source> source(PulseConnection& c, const QString& name);
[[nodiscard]] std::optional<Sink> sink(PulseConnection& c, const QString& name);
bool setSinkMute(PulseConnection& c, const QString& name, bool mute);
bool setSinkVolume(PulseConnection& c, const QString& name, const pa_cvolume& volume);

} // namespace PulseQueries
} // namespace veskaro
