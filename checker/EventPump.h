// The checker's event pump: where a command that waits for a server lets the
// window's events run, and where the user's close reaches that command.
//
// - Events run only in ProcessPendingEvents and ProcessPendingMessages, and
//   in the platform's own loops (the main loop between commands, the modal
//   loop of each dialog). A command calls the pump at the points its logic
//   names: between the slices of every wait of a TPOP3 (its wait hook), at
//   the start of a check and after its login, before each listed message's
//   TOP and its LIST, at the start of a download and of a deletion, after
//   each progress notification, while the window fills the header list,
//   makes the order of a sort or builds the document of a long message view,
//   and when the window shows or hides the progress panel.
// - A close can arrive only while events run. During a command the window
//   turns it down and calls RequestAbort; the next ProcessPendingMessages
//   raises EUserAbort, which ends the command, and the window closes once the
//   command has unwound, ending the sessions left open with QUIT.
//   ProcessPendingEvents never raises: it serves the points that must not end
//   a command, such as its clean-up.
// - A close does not cut an exchange whose loss would leave marked messages
//   on the server: a download or deletion in a session that has marked
//   messages, a DELE, and the QUIT of earlier sessions at a check's start run
//   under a TAbortSuspension, so that the exchange ends and the command stops
//   at its next point. The close waits for it at most the suspension's bound
//   (the client's read time-out) as a whole, however the server trickles its
//   answer; then the pump raises EAbortWaitOver, and the session is dropped,
//   its marks named as lost.
// - Commands are refused while one waits here: from the start of a command
//   that talks to a server to its end, the window keeps every command that
//   would start another exchange disabled (Tfmain::TNetworkCommand), so that
//   two exchanges never share a connection.
// - Progress is coalesced: at most one WM_POP3NOTIFY is pending at a time,
//   and it carries the latest count.
// - The points that come many times a second (progress, listed messages,
//   filled rows) process events only once ProcessingInterval has passed
//   since they last ran.
//
// The one other event loop is the secret store's: PasswordProtection runs
// each keychain job in a local event loop of its own, when the passwords'
// key is first needed as the accounts file is read.
#pragma once

#include "IdException.h"

#include <QEvent>
#include <QObject>

#include <chrono>
#include <cstdint>

// Raised from the pump once the window has asked the running command to stop.
class EUserAbort : public EIdException {
public:
    EUserAbort();
};

// Raised from the pump when an exchange that a close lets end has not ended
// within its bound after the close.
class EAbortWaitOver : public EIdException {
public:
    explicit EAbortWaitOver(std::chrono::milliseconds bound);
};

inline constexpr std::chrono::milliseconds ProcessingInterval{30};

// The progress notification posted to the notify window while a header block
// or a message body is read.
inline constexpr QEvent::Type WM_POP3NOTIFY = QEvent::Type(QEvent::User + 128);

class TPop3NotifyEvent : public QEvent {
public:
    explicit TPop3NotifyEvent(int64_t workCount);
    ~TPop3NotifyEvent() override;
    TPop3NotifyEvent(const TPop3NotifyEvent&) = delete;
    TPop3NotifyEvent& operator=(const TPop3NotifyEvent&) = delete;

    int WParam = 1;
    int64_t WorkCount;
};

// The window that receives the progress notifications; null for none.
void SetNotifyWindow(QObject* window);
// Posts WM_POP3NOTIFY with the count to the notify window, or gives the
// pending one that count, then processes events at the interval.
void NotifyProgress(int64_t workCount);

// Processes the pending events.
void ProcessPendingEvents();
// Processes the pending events, then raises EUserAbort when RequestAbort was
// called and no TAbortSuspension holds.
void ProcessPendingMessages();
// Whether ProcessingInterval has passed since events were last processed.
bool ProcessingDue();
// ProcessPendingMessages when it is due.
void ProcessPendingMessagesAtInterval();

// The window calls this when the user closes it during a command.
void RequestAbort();
// Whether the next point of the pump raises: an abort was requested, and no
// suspension holds it back, or the bound of the one that did has passed.
bool AbortRequested();
// An abort was requested and a suspension holds it back; how long at most it
// is waited for from now, rounded up to whole seconds.
bool AbortHeldBack();
std::chrono::seconds AbortWaitLeft();
// Takes back an abort request, for a window that stays open after all.
void ResetAbort();

// While one lives, an abort request raises nothing until bound has passed
// since it was made (or since the suspension began, for one made before): an
// exchange that a close must not cut is running, or the sessions left open
// are being ended at close.
class TAbortSuspension {
public:
    explicit TAbortSuspension(std::chrono::milliseconds bound = std::chrono::milliseconds::max());
    ~TAbortSuspension();
    TAbortSuspension(const TAbortSuspension&) = delete;
    TAbortSuspension& operator=(const TAbortSuspension&) = delete;
};
