// SPDX-License-Identifier: MIT
// Where the on-device recogniser's model files live and which one is used.
// The model manager installs files into the folder; the recogniser loads the
// file this chooses. The choice is stored by file name under the setting
// "onDeviceSpeech.model", so a model the user dropped into the folder by hand
// can be chosen like a downloaded one.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace veskaro::SpeechModelFolder {

inline constexpr QLatin1StringView kModelSettingKey{"onDeviceSpeech.model"};

// $XDG_DATA_HOME/Veskaro/models. Not created here.
[[nodiscard]] QString path();

// Whether the folder can be listed and added to. A folder that does not
// exist yet is fine: the first model creates it. One that exists but cannot
// be read hides every model in it, which is no reason to offer a download.
struct Access {
    enum class State { Usable, Missing, Unreadable, Unwritable };
    State state = State::Usable;
    QString folder{};
    QString detail{}; // the system's reason, for Unreadable and Unwritable
    // What the user is told, for a folder that cannot be read or written.
    [[nodiscard]] std::optional<QString> problem() const;
    friend bool operator==(const Access&, const Access&) = default;
};
[[nodiscard]] Access access(const QString& folder);

// The model files in `folder`: regular files ending in ".bin" whose names do
// not start with a dot (partial downloads are kept as hidden files), sorted
// by name.
[[nodiscard]] QStringList installedFiles(const QString& folder);

// The full path of the model to load. The stored name when that file is
// installed; otherwise (nothing stored, or the stored file gone) the first
// installed file of `preference` (file names, most recommended first), then
// the first other installed file. Nothing when the folder holds no model.
// A stored name with a path separator or ".." is ignored, never followed.
[[nodiscard]] std::optional<QString> chosenModelPath(const QString& folder, const QString& storedName,
                                                     const QStringList& preference);

} // namespace veskaro::SpeechModelFolder
