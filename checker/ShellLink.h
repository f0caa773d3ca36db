// The hand-over of a web or mail link to the desktop's own handler, and the
// rules of which links go there.
#pragma once

#include <QUrl>

#include <functional>
#include <string>

// What opens a link in the desktop's handler (the window sets it to
// QDesktopServices::openUrl, which needs Qt Gui).
using TShellOpener = std::function<void(const QUrl&)>;
void SetShellOpener(TShellOpener opener);
// Whether a link may be handed to the desktop: it parses strictly and its
// scheme is http, https, ftp or mailto (in any case).
bool IsShellLink(const std::string& link);
// The link without the "attach" and "attachment" parameters of a mailto
// link (in any case), by which some mail programs attach a local file to the
// message they open; every other link as it is.
QUrl WithoutAttachParameters(const QUrl& link);
// Hands such a link to the shell opener, without those parameters; any other
// text is ignored.
void OpenInShell(const std::string& link);
