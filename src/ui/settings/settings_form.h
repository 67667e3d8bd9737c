// SPDX-License-Identifier: MIT
// The building blocks of the settings pages: a grouped form of titled
// sections, switches, pickers with a label, the explanation text every page
// uses (secondary font and colour, full width, wrapped), and warnings.
// Updates from the models go through these setters, which never re-emit
// the control's own change signal, so a refresh never writes a setting back.
#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QVariant>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace veskaro::SettingsForm {

// Fills `tab` with a scrolling page and gives the page's content, a column
// that sections are added to.
[[nodiscard]] QWidget* pageOf(QWidget* tab);
// A section with an optional header; rows go into the returned layout.
[[nodiscard]] QVBoxLayout* section(QWidget* content, const QString& header = QString());
// The page's explanation text.
[[nodiscard]] QLabel* hint(const QString& text, QWidget* parent = nullptr);
// A warning line in the warning colour, not framed to the full width.
[[nodiscard]] QLabel* warning(const QString& text, QWidget* parent = nullptr);
[[nodiscard]] QCheckBox* toggle(const QString& text, QWidget* parent = nullptr);
// A row of a label and a picker; the row is returned through `row`.
[[nodiscard]] QComboBox* picker(const QString& label, QWidget** row, QWidget* parent = nullptr);

void setChecked(QCheckBox* box, bool checked);
// Replaces the picker's entries (label, value) and selects `current`.
void setChoices(QComboBox* box, const QList<std::pair<QString, QVariant>>& choices, const QVariant& current);
// Selects the entry whose data equals `value`.
void selectData(QComboBox* box, const QVariant& value);
// Shows the text, or hides the label when there is none.
void setOptionalText(QLabel* label, const std::optional<QString>& text);

} // namespace veskaro::SettingsForm
