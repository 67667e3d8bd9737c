// SPDX-License-Identifier: MIT
#include "app/editors/dictionary_editor_tables.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

#include "core/dictionary/regex_safety.h"

namespace veskaro {

namespace {

// Kept as UTF-8 bytes and shared by both tables, so it has to go through fromUtf8 where it is
// used.
constexpr auto kRowTooltipDelete = "この行を削除";

QColor highlightColour()
{
    // Read from the palette at each call, so the tint follows a change of colour scheme. The low
    // alpha leaves the row's text readable.
    QColor accent = QGuiApplication::palette().color(QPalette::Highlight);
    accent.setAlphaF(0.15f);
    return accent;
}

QColor dimmedText()
{
    QColor text = QGuiApplication::palette().color(QPalette::Text);
    text.setAlphaF(0.4f);
    return text;
}

} // namespace

// The callback runs here already, before a derived table has set its own m_model. That is why the
// tables' lambdas capture the constructor's model argument and not the member.
EditorTable::EditorTable(int columns, std::function<QList<QUuid>()> displayedIds, QObject* parent)
    : QAbstractTableModel(parent), m_columns(columns), m_displayedIds(std::move(displayedIds)), m_ids(m_displayedIds())
{
}

int EditorTable::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invisible root has rows, so a valid parent, which is a cell, reports
    // none.
    return parent.isValid() ? 0 : int(m_ids.size());
}

int EditorTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

// Same ids in the same order: the rows changed in place, and the view keeps
// its open editor and scroll position.
void EditorTable::refresh()
{
    QList<QUuid> ids = m_displayedIds();
    if (ids == m_ids) {
        // An empty table has no last row to name: the end index would be row -1.
        if (!m_ids.isEmpty())
            Q_EMIT dataChanged(index(0, 0), index(int(m_ids.size()) - 1, columnCount() - 1));
        return;
    }
    // The ids may change only between the begin and end calls, or the view would hold indexes that
    // no longer fit. Going from [a, b] to [b, a] resets, while [a, b] again only announces changed
    // data.
    beginResetModel();
    m_ids = std::move(ids);
    endResetModel();
}

QVariant EditorTable::highlightBackground(const QUuid& id) const
{
    // Rows get their ids from createUuid, so a null id matches none of them and can be used to
    // clear the highlight.
    return id == m_highlighted ? QVariant(highlightColour()) : QVariant();
}

void EditorTable::setHighlighted(const QUuid& id)
{
    m_highlighted = id;
    // Covers the whole table, because the row that loses the highlight has to be redrawn as well
    // as the one that gains it.
    if (!m_ids.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_ids.size()) - 1, columnCount() - 1), {Qt::BackgroundRole});
}

// --- Rules ---

DictionaryRulesTable::DictionaryRulesTable(DictionaryEditorModel& model, QObject* parent)
    : EditorTable(ColumnCount, [&model] { return model.displayedRuleIds(); }, parent), m_model(model)
{
    // A load emits more than one of these signals. The first refresh takes up the new ids and
    // resets; the later ones find the same ids and only announce changed data.
    refreshOn(m_model, &DictionaryEditorModel::rulesChanged, &DictionaryEditorModel::displayOrderChanged,
              &DictionaryEditorModel::reloaded);
}

QVariant DictionaryRulesTable::data(const QModelIndex& index, int role) const
{
    // Looked up by id, not by position, since the displayed order differs from the stored one. It
    // is null when the model has dropped a row that this table has not refreshed away yet.
    const DictionaryEditorModel::RuleRow* row = m_model.rule(idAt(index.row()));
    if (!row)
        return {};
    const int column = index.column();
    // Worked out for each cell and role asked for, before the switch; for a plain rule ruleWarning
    // returns at once without checking the pattern.
    const std::optional<QString> warning =
        m_model.ruleWarning(row->pattern, row->isRegex);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (column) {
        case Pattern:
            return row->pattern;
        case Arrow:
            return QStringLiteral("→");
        case Replacement:
            return row->replacement;
        case Group:
            return row->group;
        case Regex:
            return QStringLiteral("正規表現");
        case Warning:
            return warning ? QStringLiteral("⚠") : QString();
        case Delete:
            return QStringLiteral("🗑");
        default:
            return {};
        }
    case Qt::CheckStateRole:
        if (column == Regex)
            return row->isRegex ? Qt::Checked : Qt::Unchecked;
        if (column == Enabled)
            return row->enabled ? Qt::Checked : Qt::Unchecked;
        // An empty value, unlike Unchecked, tells the view to draw no check box in this column.
        return {};
    case Qt::ToolTipRole:
        switch (column) {
        case Regex:
            return QStringLiteral("「A|B|C」のように | で区切ると複数の表記をまとめて置換できます");
        case Group:
            return QStringLiteral("分類用のグループ名（任意）。CSVの「グループ」列と往復します。適用の動きには影響しません。");
        case Warning:
            return warning ? QVariant(*warning) : QVariant();
        case Enabled:
            return QStringLiteral("オフにすると、このルールは削除せずに一時停止します（適用・認識ヒントから外れます）");
        case Delete:
            return QString::fromUtf8(kRowTooltipDelete);
        default:
            return {};
        }
    case Qt::ForegroundRole:
        if (column == Warning)
            return QColor(0xFF, 0x95, 0x00);
        // A switched-off rule is drawn faint; its switch and delete button are not.
        if (!row->enabled && column <= Group)
            return dimmedText();
        return {};
    case Qt::BackgroundRole:
        return highlightBackground(row->id);
    default:
        return {};
    }
}

bool DictionaryRulesTable::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const DictionaryEditorModel::RuleRow* current = m_model.rule(idAt(index.row()));
    if (!current)
        return false;
    // One field is changed in a copy of the whole row, which then replaces the stored row. current
    // must not be used after updateRule, as the list it points into is replaced.
    DictionaryEditorModel::RuleRow row = *current;
    const bool checked = value.toInt() == Qt::Checked;
    switch (index.column()) {
    case Pattern:
        row.pattern = value.toString();
        break;
    case Replacement:
        row.replacement = value.toString();
        break;
    case Group:
        row.group = value.toString();
        break;
    case Regex:
        // The check state is the only value these two columns take. Text arriving under the edit
        // role would otherwise be read as a number and switch the flag.
        if (role != Qt::CheckStateRole)
            return false;
        row.isRegex = checked;
        break;
    case Enabled:
        if (role != Qt::CheckStateRole)
            return false;
        row.enabled = checked;
        break;
    default:
        return false;
    }
    // No dataChanged is emitted here: the model's rulesChanged leads to refresh, which does it. An
    // edit that changes nothing still returns true, though the model then emits nothing.
    m_model.updateRule(row);
    return true;
}

Qt::ItemFlags DictionaryRulesTable::flags(const QModelIndex& index) const
{
    // The arrow, warning and delete columns stay enabled, so they still react to the mouse, but
    // can be neither edited nor selected.
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    switch (index.column()) {
    case Pattern:
    case Replacement:
    case Group:
        return flags | Qt::ItemIsEditable | Qt::ItemIsSelectable;
    case Regex:
    case Enabled:
        return flags | Qt::ItemIsUserCheckable;
    default:
        return flags;
    }
}

// --- Words ---

DictionaryWordsTable::DictionaryWordsTable(DictionaryEditorModel& model, QObject* parent)
    : EditorTable(ColumnCount, [&model] { return model.displayedWordIds(); }, parent), m_model(model)
{
    // The rule signals are left out, so an edit to a rule does not refresh this table unless a
    // reload or a new display order comes with it.
    refreshOn(m_model, &DictionaryEditorModel::wordsChanged, &DictionaryEditorModel::displayOrderChanged,
              &DictionaryEditorModel::reloaded);
}

QVariant DictionaryWordsTable::data(const QModelIndex& index, int role) const
{
    const DictionaryEditorModel::WordRow* row = m_model.word(idAt(index.row()));
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (index.column()) {
        case Word:
            return row->word;
        case Reading:
            return row->reading;
        case Delete:
            return QStringLiteral("🗑");
        default:
            return {};
        }
    case Qt::ToolTipRole:
        if (index.column() == Reading)
            return kReadingTooltip;
        if (index.column() == Delete)
            return QString::fromUtf8(kRowTooltipDelete);
        return {};
    case Qt::BackgroundRole:
        return highlightBackground(row->id);
    default:
        return {};
    }
}

bool DictionaryWordsTable::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const DictionaryEditorModel::WordRow* current = m_model.word(idAt(index.row()));
    // The words table has no check boxes, so values under roles other than the edit role are
    // refused.
    if (!current || role != Qt::EditRole)
        return false;
    DictionaryEditorModel::WordRow row = *current;
    if (index.column() == Word)
        row.word = value.toString();
    else if (index.column() == Reading)
        row.reading = value.toString();
    else
        return false;
    // As with the rules, the view hears of the change through wordsChanged and refresh, not from
    // here.
    m_model.updateWord(row);
    return true;
}

Qt::ItemFlags DictionaryWordsTable::flags(const QModelIndex& index) const
{
    if (index.column() == Word || index.column() == Reading)
        return Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsSelectable;
    return Qt::ItemIsEnabled;
}

} // namespace veskaro
