// The message view: a read-only rich text that opens nothing itself and
// reports a click of either mouse button on a link with the link's target.
#pragma once

#include <QString>
#include <QTextBrowser>
#include <QTextDocument>

#include <memory>

class TMessageView : public QTextBrowser {
    Q_OBJECT
public:
    explicit TMessageView(QWidget* parent);

    // Shows the document from its start, in place of the one shown before.
    void ShowDocument(std::unique_ptr<QTextDocument> document);
    // Shows the document from its start, with nothing selected.
    void ShowFromStart();

signals:
    void linkClicked(const QString& target);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString FPressedLink;
    // The document last given to ShowDocument, owned by the view.
    QTextDocument* FShownDocument = nullptr;
};
