/*
 * Supplies a tree row's data per column and role from its message header: shown text from a lazily
 * built array of cell texts, alignment from the column table, and for a cut header a tool tip and
 * a subject-cell mark. A sort compares the header's cell values, not the texts.
 */
#include "HeaderRow.h"

#include "TileImage.h"

#include <QIcon>
#include <QLocale>

#include <utility>

namespace {

// A row whose message's header was too large to keep whole says so in its
// tool tip, and shows a mark in its subject cell.
const QString HeaderCutText = QStringLiteral("Záhlaví zprávy je příliš velké: načten je jen jeho začátek.");

const QIcon& HeaderCutImage()
{
    // Drawn once, on first use, and shared by every row.
    static const QIcon image = DrawImage(16, QColor(220, 120, 20), QStringLiteral("!"));
    return image;
}

} // namespace

THeaderRow::THeaderRow(TMessageHeaderRef header) : FContent{std::move(header), nullptr} {}

const QString& THeaderRow::CellText(int column) const
{
    // All columns' texts are made together, in the system locale, on the first request for any
    // one; later requests reuse them.
    if (!FContent.Texts)
        FContent.Texts = std::make_unique<std::array<QString, HeaderColumnCount>>(
            FContent.Header->CellTexts(QLocale::system()));
    return (*FContent.Texts)[static_cast<size_t>(column)];
}

QVariant THeaderRow::data(int column, int role) const
{
    if (column < 0 || column >= HeaderColumnCount)
        return QTreeWidgetItem::data(column, role);
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return CellText(column);
    if (role == Qt::TextAlignmentRole)
        return static_cast<int>(HeaderColumns[static_cast<size_t>(column)].Alignment);
    if (FContent.Header->HeaderCut() && role == Qt::ToolTipRole)
        return HeaderCutText;
    if (FContent.Header->HeaderCut() && role == Qt::DecorationRole && column == SubjectColumn)
        return HeaderCutImage();
    return QTreeWidgetItem::data(column, role);
}

int THeaderRow::Compare(const THeaderRow& first, const THeaderRow& second, int column)
{
    return CompareCells(first.Header()->Cells(), second.Header()->Cells(), column);
}
