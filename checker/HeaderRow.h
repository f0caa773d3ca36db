// One row of the header list, tied to its own listed message. Its cells are
// the values its message took when it was listed, so that a sort compares
// numbers and bytes, not cell texts; it takes the texts and their alignment
// from the list's columns.
#pragma once

#include "HeaderCells.h"
#include "udm.h"

#include <QString>
#include <QTreeWidgetItem>
#include <QVariant>

#include <array>
#include <memory>

class THeaderRow : public QTreeWidgetItem {
public:
    // What a row shows: its message's header and the texts of its cells,
    // made on the first request for one of them.
    struct TContent {
        TMessageHeaderRef Header;
        std::unique_ptr<std::array<QString, HeaderColumnCount>> Texts;
    };

    explicit THeaderRow(TMessageHeaderRef header);

    const TMessageHeaderRef& Header() const { return FContent.Header; }
    QVariant data(int column, int role) const override;
    // Hands what the row shows over to the row that shows it after a sort.
    TContent TakeContent() { return std::move(FContent); }
    void PutContent(TContent content) { FContent = std::move(content); }

    // The list's comparison of two rows in a sort by column (its
    // headlistCompare event): negative when first goes before second,
    // positive when after, 0 when they rank together.
    static int Compare(const THeaderRow& first, const THeaderRow& second, int column);

private:
    const QString& CellText(int column) const;

    // The texts are made on request: a fast path for the check of a large
    // mailbox, as only the rows the list shows ask for their texts, and every
    // text made for a row that is never shown costs the check time and memory.
    mutable TContent FContent;
};
