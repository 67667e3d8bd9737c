// SPDX-License-Identifier: MIT
// The file steps of putting a speech model into the models folder, each
// blocking (run off the main thread): checking a finished download against
// its published size and SHA-1, the recogniser's load test, the atomic move
// into place, copying in a file the user chose, and removal. A file reaches
// its final name only once it has passed every check, so the recogniser
// never sees a partial or unchecked model; one that fails is removed.
//
// Work in progress lives in the folder hidden (a leading dot), where the
// model list and the recogniser never look:
//   .ggml-small.bin.part          a download, resumed from its length
//   .adding-XXXXXX/my-model.dat   a chosen file being copied in, under its own name
#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "core/kit/expected.h"
#include "core/recognition/models/speech_model_catalogue.h"
#include "core/recognition/models/speech_model_install_error.h"

namespace veskaro::SpeechModelInstaller {

// Loads the file as the recogniser would; the reason when it cannot, in the
// user's words. Called off the main thread.
using LoadTest = std::function<std::optional<QString>(const QString& path)>;
// Free bytes on the file system that holds the folder.
using FreeSpace = std::function<qint64(const QString& folder)>;

// The models loaded take about their file's size in memory, plus the
// recogniser's working buffers and what the desktop itself needs.
inline constexpr qint64 kMemoryHeadroomBytes = 512LL * 1024 * 1024;

[[nodiscard]] QString partialPath(const QString& folder, const QString& fileName);
[[nodiscard]] qint64 partialSize(const QString& folder, const QString& fileName);

// Free space from the operating system; the physical memory from /proc/meminfo (0 when unknown).
[[nodiscard]] qint64 systemFreeSpace(const QString& folder);
[[nodiscard]] qint64 systemPhysicalMemory();

// Whether `modelBytes` fit in `physicalMemory` with the headroom; unknown memory (0) passes.
[[nodiscard]] std::optional<SpeechModelInstallError> memoryCheck(const QString& fileName, qint64 modelBytes,
                                                                  qint64 physicalMemory);

// Whether the file starts as every whisper.cpp ggml model does; the reason
// when it does not. Checked before the load test, which is costlier.
[[nodiscard]] std::optional<QString> headerProblem(const QString& path);

// Lower-case hex SHA-1 of a file's bytes; nothing when it cannot be read.
[[nodiscard]] std::optional<QByteArray> sha1OfFile(const QString& path);

// The finished download of `entry`: size and SHA-1 must match and the load
// test pass; then it moves into place under its own name, or, when a file
// took that name during the download, beside it (see distinctName): nothing
// in the folder is replaced. Gives the installed file's path. A file that
// fails a check is removed.
Expected<QString, SpeechModelInstallError> installDownloaded(const QString& folder, const SpeechModelEntry& entry,
                                                             const LoadTest& loadTest);

// The name a chosen file asks for in the folder: its own, without leading
// dots, with ".bin" in place of another ending ("my-voice-model.dat" →
// "my-voice-model.bin").
[[nodiscard]] QString importedName(const QString& sourcePath);
// The n-th name tried when `name` is taken: "ggml-small (2).bin".
[[nodiscard]] QString distinctName(const QString& name, int n);

// Copies `sourcePath` into the folder (after checking the free space), load-
// tests the copy and puts it in place. Nothing in the folder is ever
// replaced: a name already taken, or a catalogue model's name asked for by
// other bytes than that model's, gives the copy a distinct name (see
// distinctName); the same bytes already in the folder are refused, naming
// the file that holds them. Gives the installed file's path.
Expected<QString, SpeechModelInstallError> importFile(const QString& sourcePath, const QString& folder,
                                                      const QList<SpeechModelEntry>& catalogue,
                                                      const LoadTest& loadTest, const FreeSpace& freeSpace);

// Removes an installed model (a plain name, no path) and any partial download of it.
Expected<void, SpeechModelInstallError> remove(const QString& folder, const QString& fileName);

} // namespace veskaro::SpeechModelInstaller
