// SPDX-License-Identifier: MIT
#include "platform/linux/pulse/pulse_system_audio_output.h"

#include <cmath>

#include "platform/linux/pulse/pulse_connection.h"
#include "platform/linux/pulse/pulse_queries.h"

namespace veskaro {

namespace {

float fraction(pa_volume_t v)
{
    return float(double(v) / double(PA_VOLUME_NORM));
}

pa_volume_t volumeOf(float f)
{
    const double v = std::round(double(std::max(f, 0.0f)) * PA_VOLUME_NORM);
    return pa_volume_t(std::min(v, double(PA_VOLUME_MAX)));
}

class OutputWatch final : public Registration {
public:
    OutputWatch(std::shared_ptr<PulseConnection> c, std::function<void()> changed) : m_connection(std::move(c))
    {
        // Events flow once the connection is up: the monitor's first read
        // makes it, off the main thread.
        m_id = m_connection->addEventListener(
            [changed = std::move(changed)](pa_subscription_event_type_t t, uint32_t) {
                const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
                if (facility == PA_SUBSCRIPTION_EVENT_SERVER || facility == PA_SUBSCRIPTION_EVENT_SINK)
                    changed();
            });
    }
    ~OutputWatch() override { m_connection->removeEventListener(m_id); }

private:
    std::shared_ptr<PulseConnection> m_connection;
    int m_id = 0;
};

} // namespace

PulseSystemAudioOutput::PulseSystemAudioOutput(PulseServer server) : m_server(std::move(server)) {}
PulseSystemAudioOutput::~PulseSystemAudioOutput() = default;

std::optional<QString> PulseSystemAudioOutput::defaultOutputDevice()
{
    const auto d = PulseQueries::serverDefaults(*connection());
    if (!d || d->sinkName.isEmpty())
        return std::nullopt;
    return d->sinkName;
}

bool PulseSystemAudioOutput::isSettable(const Address& a)
{
    const auto s = PulseQueries::sink(*connection(), a.device);
    if (!s)
        return false;
    if (a.control == Control::Mute)
        return a.element == 0;
    return a.element == 0 || (a.element >= 1 && a.element <= int(s->volume.channels));
}

std::optional<float> PulseSystemAudioOutput::read(const Address& a)
{
    const auto s = PulseQueries::sink(*connection(), a.device);
    if (!s)
        return std::nullopt;
    if (a.control == Control::Mute)
        return a.element == 0 ? std::optional<float>(s->mute ? 1.0f : 0.0f) : std::nullopt;
    if (a.element == 0)
        return fraction(pa_cvolume_max(&s->volume));
    if (a.element >= 1 && a.element <= int(s->volume.channels))
        return fraction(s->volume.values[a.element - 1]);
    return std::nullopt;
}

bool PulseSystemAudioOutput::write(const Address& a, float value)
{
    if (a.control == Control::Mute)
        return a.element == 0 && PulseQueries::setSinkMute(*connection(), a.device, value != 0);
    auto s = PulseQueries::sink(*connection(), a.device);
    if (!s)
        return false;
    pa_cvolume v = s->volume;
    if (a.element == 0) {
        // Scaled as a whole, so the balance between channels survives a
        // silence and its undo (0 keeps no balance: all channels restart even).
        if (pa_cvolume_max(&v) == PA_VOLUME_MUTED)
            pa_cvolume_set(&v, v.channels, volumeOf(value));
        else
            pa_cvolume_scale(&v, volumeOf(value));
    } else if (a.element >= 1 && a.element <= int(v.channels)) {
        v.values[a.element - 1] = volumeOf(value);
    } else {
        return false;
    }
    return PulseQueries::setSinkVolume(*connection(), a.device, v);
}

std::optional<SystemAudioOutput::Route> PulseSystemAudioOutput::route(const QString& device)
{
    const auto s = PulseQueries::sink(*connection(), device);
    if (!s)
        return std::nullopt;
    return Route{s->bus, s->api};
}

std::unique_ptr<Registration> PulseSystemAudioOutput::watchDefaultOutput(std::function<void()> changed)
{
    return std::make_unique<OutputWatch>(connection(), std::move(changed));
}

} // namespace veskaro
