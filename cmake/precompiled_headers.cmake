# SPDX-License-Identifier: MIT
# Precompiled headers for our libraries. Nine in ten lines that one of our
# source files hands the compiler come from the standard library and Qt, and
# were parsed again for every file; each library now parses them once. Only
# headers that change with the system are here, never our own, so an edit of
# ours rebuilds no more than before. (Not for the test programs: one per
# program, at about 200 MB each, would fill the disk and the compiler cache.)
set(VESKARO_PCH_HEADERS
    <algorithm> <array> <atomic> <chrono> <cmath> <functional> <map> <memory> <mutex>
    <optional> <set> <string> <utility> <vector>
    <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray> <QJsonObject>
    <QList> <QObject> <QPointer> <QSet> <QString> <QStringList> <QTimer> <QUrl> <QCoroTask>)
set(VESKARO_PCH_WIDGETS_HEADERS <QWidget> <QLabel> <QPushButton> <QVBoxLayout> <QHBoxLayout>)

# veskaro_precompile_headers(TARGET [more headers…])
function(veskaro_precompile_headers target)
  target_precompile_headers(${target} PRIVATE ${VESKARO_PCH_HEADERS} ${ARGN})
endfunction()
