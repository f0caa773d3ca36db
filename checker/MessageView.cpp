/*
 * A read-only text browser that owns the documents it is given. It turns a press and release on
 * the same link, with the left or right button, into linkClicked and never opens the link itself.
 */
#include "MessageView.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QTextCursor>

#include <utility>

TMessageView::TMessageView(QWidget* parent) : QTextBrowser(parent)
{
    setObjectName("memo");
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void TMessageView::ShowDocument(std::unique_ptr<QTextDocument> document)
{
    QTextDocument* const previous = FShownDocument;
    // Parented to the view, the document goes with it; the previous one is deleted only after
    // setDocument has moved off it.
    document->setParent(this);
    FShownDocument = document.release();
    setDocument(FShownDocument);
    delete previous;
    ShowFromStart();
}

void TMessageView::ShowFromStart()
{
    setTextCursor(QTextCursor(document()));
    ensureCursorVisible();
}

void TMessageView::mousePressEvent(QMouseEvent* event)
{
    FPressedLink = anchorAt(event->position().toPoint());
    // A press on a link is not passed to the base class.
    if (FPressedLink.isEmpty())
        QTextBrowser::mousePressEvent(event);
}

void TMessageView::mouseReleaseEvent(QMouseEvent* event)
{
    const QString link = anchorAt(event->position().toPoint());
    const bool linkButton = event->button() == Qt::LeftButton || event->button() == Qt::RightButton;
    if (FPressedLink.isEmpty() || !linkButton) {
        QTextBrowser::mouseReleaseEvent(event);
        return;
    }
    const QString pressed = std::exchange(FPressedLink, QString());
    // Releasing over another link or over no link drops the click; the pressed link is cleared
    // either way.
    if (link == pressed)
        emit linkClicked(link);
}

void TMessageView::contextMenuEvent(QContextMenuEvent* event)
{
    // A right click on a link is a click on the link, not a menu.
    if (anchorAt(event->pos()).isEmpty())
        QTextBrowser::contextMenuEvent(event);
}
