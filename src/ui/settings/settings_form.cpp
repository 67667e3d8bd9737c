// SPDX-License-Identifier: MIT
#include "ui/settings/settings_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "ui/common/veskaro_style.h"
#include "ui/common/window_text.h"

namespace veskaro::SettingsForm {

// Supplies the common building blocks of the settings pages. pageOf() puts a scrolling column into
// a tab, section() adds titled boxes to that column, and small factories make the rows that go
// inside. The setters at the end copy stored values into controls with their signals blocked, so a
// page can refresh itself without triggering its own change handlers.
QWidget* pageOf(QWidget* tab)
{
    auto* outer = new QVBoxLayout(tab);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(tab);
    outer->addWidget(scroll);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page follows the window's width; long texts wrap instead.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(scroll);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(14);
    // This stretch must stay the last item; section() inserts in front of it.
    column->addStretch(1);
    scroll->setWidget(inner);
    return inner;
}

QVBoxLayout* section(QWidget* content, const QString& header)
{
    auto* box = new QGroupBox(header, content);
    auto* rows = new QVBoxLayout(box);
    rows->setSpacing(8);
    // Valid only for a widget made by pageOf(), whose layout is a QVBoxLayout ending in a stretch.
    // The first section finds a count of 1 and goes to index 0, the second finds 2 and goes to
    // index 1.
    auto* column = static_cast<QVBoxLayout*>(content->layout());
    // Before the closing stretch, so sections stack from the top.
    column->insertWidget(column->count() - 1, box);
    return rows;
}

QLabel* hint(const QString& text, QWidget* parent)
{
    QLabel* l = WindowText::secondary(text, parent, /*wrap=*/true);
    l->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

QLabel* warning(const QString& text, QWidget* parent)
{
    QLabel* l = WindowText::label(text, VeskaroFont::secondary(), parent);
    l->setWordWrap(true);
    WindowText::setColour(l, TextColour::Warning);
    return l;
}

QCheckBox* toggle(const QString& text, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    return box;
}

// Returns the box and hands its enclosing row out through row, which must not be null. The caller
// adds the row, not the box, to a section.
QComboBox* picker(const QString& label, QWidget** row, QWidget* parent)
{
    auto* r = new QWidget(parent);
    auto* line = new QHBoxLayout(r);
    line->setContentsMargins(0, 0, 0, 0);
    auto* title = WindowText::label(label, VeskaroFont::body(), r);
    auto* box = new QComboBox(r);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Ties the label to the box, so a mnemonic in the label would move the focus there.
    title->setBuddy(box);
    line->addWidget(title);
    line->addWidget(box, 1);
    *row = r;
    return box;
}

void setChecked(QCheckBox* box, bool checked)
{
    const QSignalBlocker block(box);
    box->setChecked(checked);
}

void setChoices(QComboBox* box, const QList<std::pair<QString, QVariant>>& choices, const QVariant& current)
{
    const QSignalBlocker block(box);
    // Rebuilt only when the entries differ, so an open list stays open.
    bool same = box->count() == choices.size();
    // Stops at the first difference in text or data. With unequal counts the loop does not run at
    // all.
    for (int i = 0; same && i < box->count(); ++i)
        same = box->itemText(i) == choices[i].first && box->itemData(i) == choices[i].second;
    if (!same) {
        box->clear();
        for (const auto& [label, value] : choices)
            box->addItem(label, value);
    }
    // Done even when the entries are unchanged, since the current value may have moved. A value
    // not in the list gives -1, which clears the selection.
    box->setCurrentIndex(box->findData(current));
}

void selectData(QComboBox* box, const QVariant& value)
{
    const QSignalBlocker block(box);
    box->setCurrentIndex(box->findData(value));
}

// Without a value the label is hidden and keeps its old text; an empty string still counts as a
// value and leaves it visible.
void setOptionalText(QLabel* label, const std::optional<QString>& text)
{
    if (text)
        label->setText(*text);
    label->setVisible(text.has_value());
}

} // namespace veskaro::SettingsForm
