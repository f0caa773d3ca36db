// Temporary stand-in for the checker's logic, to the agreed interface, until
// the logic branch is merged.
#pragma once

#include "IdPOP3.h"

#include <QEvent>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct TPOP3Rec {
    std::string Address, Host, User, Password;
    int32_t Port = 0;
};

class EUserAbort : public EIdException {
public:
    EUserAbort() : EIdException("The window is being closed.") {}
};

class TPOP3 : public TIdPOP3 {
public:
    TPOP3();
};

using TSaveDialog = std::function<std::optional<std::string>(const std::string& proposedName)>;

class TMessageHeader {
public:
    TMessageHeader(std::shared_ptr<TPOP3> connection, int number);

    const std::shared_ptr<TPOP3>& Connection() const { return FConnection; }
    TIdMessage& Message() { return *FMessage; }
    const TIdMessage& Message() const { return *FMessage; }
    int Number() const { return FNumber; }
    bool Downloaded() const { return FDownloaded; }
    bool Deleted() const { return FDeleted; }

    void Download();
    bool DeleteOnServer();
    void SaveAttachment(const std::string& link, const TSaveDialog& askPath);
    std::string ViewText();

    std::string DateText() const;
    std::string SizeText() const;
    std::string SenderText() const;
    std::string RecipientsText() const;
    std::string SubjectText() const;
    std::string IdText() const;

private:
    void Reconnect();

    std::shared_ptr<TPOP3> FConnection;
    std::unique_ptr<TIdMessage> FMessage;
    int FNumber;
    bool FDownloaded = false;
    bool FDeleted = false;
};

using TMessageHeaderRef = std::shared_ptr<TMessageHeader>;

std::vector<TMessageHeaderRef>& MessageHeaders();
std::shared_ptr<TPOP3> CreatePOP3(const TPOP3Rec& account);
int CheckMailbox(const std::shared_ptr<TPOP3>& client);
void EndOpenSessions();

void ProcessPendingMessages();
void RequestAbort();
bool AbortRequested();

inline constexpr QEvent::Type WM_POP3NOTIFY = QEvent::Type(QEvent::User + 128);
class TPop3NotifyEvent : public QEvent {
public:
    explicit TPop3NotifyEvent(int64_t workCount) : QEvent(WM_POP3NOTIFY), WorkCount(workCount) {}
    int WParam = 1;
    int64_t WorkCount;
};
void SetNotifyWindow(QObject* window);

extern const char* const AttachmentLinkPrefix;

std::string AppFilePath(const std::string& name);
void OpenInShell(const std::string& link);
