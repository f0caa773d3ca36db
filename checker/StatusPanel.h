// A status bar panel whose text, when wider than the panel, ends in "…" at
// the right instead of being cut off at both ends; the whole text stays the
// label's text and its tool tip.
#pragma once

#include <QLabel>

class TStatusPanel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override;
};
