// SPDX-License-Identifier: MIT
// libpulse, opened with dlopen when the sound server is first needed: linked
// directly it maps libpulsecommon, libsndfile and a row of codecs (FLAC,
// Vorbis, Opus, MP3) into every start, though nothing plays or records
// before the icon is up. The PulseAudio layers include this header after
// <pulse/pulseaudio.h>; the names below turn each call of theirs into a call
// through the table, so that no object of the program refers to libpulse.
#pragma once

#include <pulse/pulseaudio.h>

namespace veskaro {

// Keeps the list of libpulse functions in one X-macro, from which PulseLibrary gets a typed
// pointer per function and the loader resolves each by name. The macros at the end redirect
// ordinary uses of those names to the table. A new function needs both an entry in this list and a
// macro below: without the macro a call refers to libpulse directly, and without the entry the
// macro names a member that does not exist. A redirected call needs a load that succeeded, since
// loaded() dereferences what get() returns.
#define VESKARO_PULSE_FUNCTIONS(X)                                                                                     \
    X(pa_bytes_to_usec)                                                                                                \
    X(pa_context_connect)                                                                                              \
    X(pa_context_disconnect)                                                                                           \
    X(pa_context_errno)                                                                                                \
    X(pa_context_get_server_info)                                                                                      \
    X(pa_context_get_sink_info_by_name)                                                                                \
    X(pa_context_get_source_info_by_name)                                                                              \
    X(pa_context_get_source_info_list)                                                                                 \
    X(pa_context_get_state)                                                                                            \
    X(pa_context_new_with_proplist)                                                                                    \
    X(pa_context_set_sink_mute_by_name)                                                                                \
    X(pa_context_set_sink_volume_by_name)                                                                              \
    X(pa_context_set_state_callback)                                                                                   \
    X(pa_context_set_subscribe_callback)                                                                               \
    X(pa_context_subscribe)                                                                                            \
    X(pa_context_unref)                                                                                                \
    X(pa_cvolume_max)                                                                                                  \
    X(pa_cvolume_scale)                                                                                                \
    X(pa_cvolume_set)                                                                                                  \
    X(pa_frame_size)                                                                                                   \
    X(pa_operation_cancel)                                                                                             \
    X(pa_operation_unref)                                                                                              \
    X(pa_proplist_free)                                                                                                \
    X(pa_proplist_gets)                                                                                                \
    X(pa_proplist_new)                                                                                                 \
    X(pa_proplist_sets)                                                                                                \
    X(pa_stream_connect_playback)                                                                                      \
    X(pa_stream_connect_record)                                                                                        \
    X(pa_stream_disconnect)                                                                                            \
    X(pa_stream_drain)                                                                                                 \
    X(pa_stream_drop)                                                                                                  \
    X(pa_stream_get_buffer_attr)                                                                                       \
    X(pa_stream_get_latency)                                                                                           \
    X(pa_stream_get_sample_spec)                                                                                       \
    X(pa_stream_get_state)                                                                                             \
    X(pa_stream_new)                                                                                                   \
    X(pa_stream_peek)                                                                                                  \
    X(pa_stream_set_read_callback)                                                                                     \
    X(pa_stream_set_state_callback)                                                                                    \
    X(pa_stream_unref)                                                                                                 \
    X(pa_stream_write)                                                                                                 \
    X(pa_strerror)                                                                                                     \
    X(pa_sw_volume_from_linear)                                                                                        \
    X(pa_threaded_mainloop_free)                                                                                       \
    X(pa_threaded_mainloop_get_api)                                                                                    \
    X(pa_threaded_mainloop_in_thread)                                                                                  \
    X(pa_threaded_mainloop_lock)                                                                                       \
    X(pa_threaded_mainloop_new)                                                                                        \
    X(pa_threaded_mainloop_set_name)                                                                                   \
    X(pa_threaded_mainloop_start)                                                                                      \
    X(pa_threaded_mainloop_stop)                                                                                       \
    X(pa_threaded_mainloop_unlock)

// The pointers are null until load() fills them, and load() hands out a table with all of them set
// or none at all, so users test the table once and not each pointer.
struct PulseLibrary {
// decltype takes the pointer type from the PulseAudio header, so calls through the table get the
// same argument checks as direct ones. Its operand is not evaluated, so naming the function here
// makes no link reference to it. For pa_strerror the line becomes decltype(&::pa_strerror)
// pa_strerror_fn = nullptr.
#define VESKARO_PULSE_MEMBER(name) decltype(&::name) name##_fn = nullptr;
    // Must be expanded before the redirecting macros below exist: here the plain names still have
    // to mean libpulse's own declarations.
    VESKARO_PULSE_FUNCTIONS(VESKARO_PULSE_MEMBER)
#undef VESKARO_PULSE_MEMBER

    // The table, loaded by whichever thread asks first; nullptr when
    // libpulse is missing or lacks a function (logged once).
    [[nodiscard]] static const PulseLibrary* get();
    // The table of a library already loaded: callers reach the sound server
    // only through a main loop that get() made.
    [[nodiscard]] static const PulseLibrary& loaded() { return *get(); }
    // Whether libpulse was opened yet (for tests).
    [[nodiscard]] static bool isOpened();
};

} // namespace veskaro

#ifndef VESKARO_PULSE_LIBRARY_IMPLEMENTATION
// Pasting with ## keeps the argument unexpanded, so pa_stream_new becomes pa_stream_new_fn
// although it is a macro itself. The implementation file leaves these macros out, because
// decltype(&::name) in its resolver needs the real names.
#define VESKARO_PULSE_CALL(name) (::veskaro::PulseLibrary::loaded().name##_fn)
// These macros take no parameter list, so a name is replaced also where no call follows it. They
// would equally rewrite libpulse's declarations, which is why <pulse/pulseaudio.h> is included
// above them.
#define pa_bytes_to_usec VESKARO_PULSE_CALL(pa_bytes_to_usec)
#define pa_context_connect VESKARO_PULSE_CALL(pa_context_connect)
#define pa_context_disconnect VESKARO_PULSE_CALL(pa_context_disconnect)
#define pa_context_errno VESKARO_PULSE_CALL(pa_context_errno)
// The answer comes later, in a callback on the loop's thread. The info struct belongs to libpulse
// and lasts for that call, so PulseQueries copies the strings out of it.
#define pa_context_get_server_info VESKARO_PULSE_CALL(pa_context_get_server_info)
// PulseQueries hands this name and the source lookup below to byName() as values, which works
// because the macro expands to the function pointer itself.
#define pa_context_get_sink_info_by_name VESKARO_PULSE_CALL(pa_context_get_sink_info_by_name)
#define pa_context_get_source_info_by_name VESKARO_PULSE_CALL(pa_context_get_source_info_by_name)
#define pa_context_get_source_info_list VESKARO_PULSE_CALL(pa_context_get_source_info_list)
#define pa_context_get_state VESKARO_PULSE_CALL(pa_context_get_state)
#define pa_context_new_with_proplist VESKARO_PULSE_CALL(pa_context_new_with_proplist)
#define pa_context_set_sink_mute_by_name VESKARO_PULSE_CALL(pa_context_set_sink_mute_by_name)
#define pa_context_set_sink_volume_by_name VESKARO_PULSE_CALL(pa_context_set_sink_volume_by_name)
#define pa_context_set_state_callback VESKARO_PULSE_CALL(pa_context_set_state_callback)
#define pa_context_set_subscribe_callback VESKARO_PULSE_CALL(pa_context_set_subscribe_callback)
#define pa_context_subscribe VESKARO_PULSE_CALL(pa_context_subscribe)
// Contexts, streams and operations are reference counted: an unref gives up the caller's
// reference, and the object lives on while libpulse itself still holds one.
#define pa_context_unref VESKARO_PULSE_CALL(pa_context_unref)
#define pa_cvolume_max VESKARO_PULSE_CALL(pa_cvolume_max)
#define pa_cvolume_scale VESKARO_PULSE_CALL(pa_cvolume_scale)
#define pa_cvolume_set VESKARO_PULSE_CALL(pa_cvolume_set)
// The size of one sample times the channels: 16-bit stereo gives 2 * 2 = 4 bytes.
#define pa_frame_size VESKARO_PULSE_CALL(pa_frame_size)
// Cancelling keeps the operation's callback from running but does not give up the reference, so
// pa_operation_unref still has to follow, as in PulseSound.
#define pa_operation_cancel VESKARO_PULSE_CALL(pa_operation_cancel)
#define pa_operation_unref VESKARO_PULSE_CALL(pa_operation_unref)
#define pa_proplist_free VESKARO_PULSE_CALL(pa_proplist_free)
// Gives null for a key that is not set or is not text. The string belongs to the property list, so
// it must be copied before the list goes.
#define pa_proplist_gets VESKARO_PULSE_CALL(pa_proplist_gets)
#define pa_proplist_new VESKARO_PULSE_CALL(pa_proplist_new)
#define pa_proplist_sets VESKARO_PULSE_CALL(pa_proplist_sets)
// Starts the connection and returns before the stream is usable. Data is written once the state
// callback reports PA_STREAM_READY.
#define pa_stream_connect_playback VESKARO_PULSE_CALL(pa_stream_connect_playback)
#define pa_stream_connect_record VESKARO_PULSE_CALL(pa_stream_connect_record)
#define pa_stream_disconnect VESKARO_PULSE_CALL(pa_stream_disconnect)
#define pa_stream_drain VESKARO_PULSE_CALL(pa_stream_drain)
// Releases the fragment that pa_stream_peek showed. A peek that reports length 0 found nothing and
// needs no drop; null data with a length above 0 is a hole in the recording and does need one.
#define pa_stream_drop VESKARO_PULSE_CALL(pa_stream_drop)
#define pa_stream_get_buffer_attr VESKARO_PULSE_CALL(pa_stream_get_buffer_attr)
#define pa_stream_get_latency VESKARO_PULSE_CALL(pa_stream_get_latency)
#define pa_stream_get_sample_spec VESKARO_PULSE_CALL(pa_stream_get_sample_spec)
#define pa_stream_get_state VESKARO_PULSE_CALL(pa_stream_get_state)
#define pa_stream_new VESKARO_PULSE_CALL(pa_stream_new)
#define pa_stream_peek VESKARO_PULSE_CALL(pa_stream_peek)
#define pa_stream_set_read_callback VESKARO_PULSE_CALL(pa_stream_set_read_callback)
// A stream has one state callback, and setting null removes it. PulseSound does so before it
// disconnects, so that the old stream's end is not taken for the new one's.
#define pa_stream_set_state_callback VESKARO_PULSE_CALL(pa_stream_set_state_callback)
#define pa_stream_unref VESKARO_PULSE_CALL(pa_stream_unref)
#define pa_stream_write VESKARO_PULSE_CALL(pa_stream_write)
#define pa_strerror VESKARO_PULSE_CALL(pa_strerror)
// Maps a linear factor to libpulse's cubic scale: 1.0 gives PA_VOLUME_NORM, 0.125 gives half of
// it, since the cube root of 0.125 is 0.5, and 0 or less gives PA_VOLUME_MUTED.
#define pa_sw_volume_from_linear VESKARO_PULSE_CALL(pa_sw_volume_from_linear)
#define pa_threaded_mainloop_free VESKARO_PULSE_CALL(pa_threaded_mainloop_free)
#define pa_threaded_mainloop_get_api VESKARO_PULSE_CALL(pa_threaded_mainloop_get_api)
// Lets code find out that it runs on the loop's thread, where waiting for an answer would block
// the very thread that has to deliver it.
#define pa_threaded_mainloop_in_thread VESKARO_PULSE_CALL(pa_threaded_mainloop_in_thread)
// PulseConnection::Lock is inline, so this macro and the unlock one apply in each file that
// includes the connection's header.
#define pa_threaded_mainloop_lock VESKARO_PULSE_CALL(pa_threaded_mainloop_lock)
#define pa_threaded_mainloop_new VESKARO_PULSE_CALL(pa_threaded_mainloop_new)
#define pa_threaded_mainloop_set_name VESKARO_PULSE_CALL(pa_threaded_mainloop_set_name)
#define pa_threaded_mainloop_start VESKARO_PULSE_CALL(pa_threaded_mainloop_start)
// Waits for the loop's thread to end, so it must be called without the loop's lock and from
// another thread. The free comes after it.
#define pa_threaded_mainloop_stop VESKARO_PULSE_CALL(pa_threaded_mainloop_stop)
#define pa_threaded_mainloop_unlock VESKARO_PULSE_CALL(pa_threaded_mainloop_unlock)
#endif
