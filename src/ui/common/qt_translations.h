// SPDX-License-Identifier: MIT
// Qt's own texts (the buttons and labels of its file dialogs and message
// boxes: "Look in", "File name", "Cancel") in Japanese, whatever the
// desktop's language: every other text of the program is Japanese.
#pragma once

class QCoreApplication;

namespace veskaro {

// Loads and installs Qt's Japanese catalogues (Debian: qt6-translations-l10n).
// False when they are not installed; Qt's texts then stay English.
bool installQtJapaneseTranslations(QCoreApplication& app);

} // namespace veskaro
