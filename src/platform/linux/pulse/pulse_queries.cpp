// SPDX-License-Identifier: MIT
#include "platform/linux/pulse/pulse_queries.h"

#include "platform/linux/pulse/pulse_connection.h"

namespace veskaro::PulseQueries {

namespace {

// Turns libpulse's asynchronous requests into calls that block for an answer. Each query goes
// through ask(), which issues the request under the loop's lock and waits on a shared Answer
// without it; on the loop's thread a callback copies what it needs and calls deliver(), which
// wakes the waiter. List and by-name queries collect entries in a heap Gather until the closing
// call. No connection, a refused request, a time-out and a failed query all come back as nullopt,
// or as false from the setters.
template <class T>
using AnswerPtr = std::shared_ptr<PulseConnection::Answer<T>>;

QString text(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// Issues one request under the loop's lock and waits for its answer without it.
template <class T, class Issue>
std::optional<T> ask(PulseConnection& c, Issue issue)
{
    // Must come before the lock is taken: context() may have to wait for the loop's thread to
    // connect.
    pa_context* ctx = c.context();
    if (!ctx)
        return std::nullopt;
    auto answer = std::make_shared<PulseConnection::Answer<std::optional<T>>>();
    {
        PulseConnection::Lock lock(c);
        auto* held = PulseConnection::hold(answer);
        pa_operation* op = issue(ctx, held);
        if (!op) {
            // Without an operation no callback will come to delete it.
            delete held;
            return std::nullopt;
        }
        pa_operation_unref(op);
    }
    if (!answer->wait())
        return std::nullopt;
    std::lock_guard g(answer->lock);
    return answer->value;
}

template <class T>
void deliver(void* userdata, std::optional<T> value)
{
    // The void pointer carries no type, so T must be the one ask() was called with.
    auto* held = static_cast<AnswerPtr<std::optional<T>>*>(userdata);
    {
        // Released before finish(), which locks the same non-recursive mutex. The value is in
        // place before done is set, so a woken waiter reads it whole.
        std::lock_guard g((*held)->lock);
        (*held)->value = std::move(value);
    }
    (*held)->finish();
    delete held;
}

Source sourceFrom(const pa_source_info* i)
{
    // A source is a monitor when it names a sink it listens to; real inputs carry PA_INVALID_INDEX
    // there.
    return {i->index, text(i->name), text(i->description), i->monitor_of_sink != PA_INVALID_INDEX, i->mute != 0, i->sample_spec,
            i->channel_map};
}

void onSuccess(pa_context*, int success, void* userdata)
{
    deliver<bool>(userdata, success != 0);
}

} // namespace

std::optional<ServerDefaults> serverDefaults(PulseConnection& c)
{
    return ask<ServerDefaults>(c, [](pa_context* ctx, void* held) {
        return pa_context_get_server_info(
            ctx,
            [](pa_context*, const pa_server_info* i, void* userdata) {
                deliver<ServerDefaults>(userdata, i ? std::optional<ServerDefaults>(ServerDefaults{
                                                          text(i->default_source_name), text(i->default_sink_name)})
                                                    : std::nullopt);
            },
            held);
    });
}

std::optional<std::vector<Source>> sources(PulseConnection& c)
{
    // The list arrives one entry per call; the entries gather here until the end.
    struct Gather {
        std::shared_ptr<std::vector<Source>> rows = std::make_shared<std::vector<Source>>();
        void* held = nullptr;
    };
    return ask<std::vector<Source>>(c, [](pa_context* ctx, void* held) {
        auto* gather = new Gather;
        gather->held = held;
        return pa_context_get_source_info_list(
            ctx,
            [](pa_context*, const pa_source_info* i, int eol, void* userdata) {
                auto* g = static_cast<Gather*>(userdata);
                // An eol of 0 brings an entry, above 0 marks the end of the list and below 0 an
                // error.
                if (eol == 0 && i) {
                    g->rows->push_back(sourceFrom(i));
                    return;
                }
                // A server without sources gives an empty vector; nullopt is kept for failure.
                deliver<std::vector<Source>>(g->held, eol > 0 ? std::optional(*g->rows) : std::nullopt);
                delete g;
            },
            gather);
    });
}

// One entry looked up by name: the entry arrives in one call, the end in another.
template <class Row, class Info, class Getter, class Convert>
std::optional<Row> byName(PulseConnection& c, const QString& name, Getter get, Convert convert)
{
    struct Gather {
        std::optional<Row> row;
        void* held;
        Convert convert;
    };
    const QByteArray n = name.toUtf8();
    auto answer = ask<std::optional<Row>>(c, [&](pa_context* ctx, void* held) {
        // The converter is copied in, because the callback may still run after byName() has timed
        // out and returned.
        auto* gather = new Gather{std::nullopt, held, convert};
        return get(
            ctx, n.constData(),
            [](pa_context*, const Info* i, int eol, void* userdata) {
                auto* g = static_cast<Gather*>(userdata);
                if (eol == 0 && i) {
                    g->row = g->convert(i);
                    return;
                }
                // An unknown name ends here too, with row still empty, so the waiter wakes at once
                // and does not sit out the limit.
                deliver<std::optional<Row>>(g->held, std::optional(g->row));
                delete g;
            },
            gather);
    });
    // Folds two levels into one: the outer is empty when no answer came, the inner when no entry
    // did. Callers can't tell these apart.
    return answer ? *answer : std::nullopt;
}

std::optional<Source> source(PulseConnection& c, const QString& name)
{
    return byName<Source, pa_source_info>(c, name, pa_context_get_source_info_by_name, &sourceFrom);
}

std::optional<Sink> sink(PulseConnection& c, const QString& name)
{
    return byName<Sink, pa_sink_info>(c, name, pa_context_get_sink_info_by_name, [](const pa_sink_info* i) {
        // A property the sink doesn't have comes as null, which text() turns into a null QString.
        return Sink{text(i->name), i->mute != 0, i->volume, text(pa_proplist_gets(i->proplist, PA_PROP_DEVICE_BUS)),
                    text(pa_proplist_gets(i->proplist, PA_PROP_DEVICE_API))};
    });
}

bool setSinkMute(PulseConnection& c, const QString& name, bool mute)
{
    const QByteArray n = name.toUtf8();
    // False means refused or not answered in time; after a time-out the server may still carry out
    // the change.
    return ask<bool>(c, [&](pa_context* ctx, void* held) {
               return pa_context_set_sink_mute_by_name(ctx, n.constData(), mute ? 1 : 0, &onSuccess, held);
           })
        .value_or(false);
}

bool setSinkVolume(PulseConnection& c, const QString& name, const pa_cvolume& volume)
{
    const QByteArray n = name.toUtf8();
    return ask<bool>(c, [&](pa_context* ctx, void* held) {
               return pa_context_set_sink_volume_by_name(ctx, n.constData(), &volume, &onSuccess, held);
           })
        .value_or(false);
}

} // namespace veskaro::PulseQueries
