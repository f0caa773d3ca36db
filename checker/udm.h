// The logic between the POP3 client and the main window: the program's own
// client, one object per message found by a check, the list of those of the
// last check, the check itself, download, deletion on the server and
// attachment saving. Qt Core only: the window sets what needs more.
#pragma once

#include "EventPump.h"
#include "HeaderCells.h"
#include "IdException.h"
#include "IdMessage.h"
#include "IdPOP3.h"
#include "POP3Rec.h"
#include "ViewText.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The program's POP3 client: reports receive progress to the notify window,
// processes events during every wait, and bounds its waits.
class TPOP3 : public TIdPOP3 {
public:
    // Milliseconds a connect may take, and a read may wait for data.
    static constexpr int ConnectTimeout = 30000;
    static constexpr int ReadTimeoutMs = 60000;

    TPOP3();

    // Connects with ConnectTimeout and logs in; a new session.
    void Connect();
    // Counts the sessions this client logged in, so that a header can tell
    // whether it is used in the session of its check.
    uint64_t SessionNumber() const { return FSessionNumber; }

    // The work event: NotifyProgress with the count.
    void POP3Notify(TComponent& sender, TWorkMode mode, int64_t workCount);

private:
    uint64_t FSessionNumber = 0;
};

// Asks the user where to save an attachment; nullopt when cancelled.
using TSaveDialog = std::function<std::optional<std::string>(const std::string& proposedName)>;

// One message found on the server by a check.
class TMessageHeader {
public:
    // Reads the message's header block (TOP n 0) and size (LIST n) in the
    // client's current session, which must be logged in; what it keeps of
    // them lives in that memory.
    TMessageHeader(std::shared_ptr<TPOP3> connection, int32_t number, std::pmr::memory_resource* memory);
    ~TMessageHeader();
    TMessageHeader(const TMessageHeader&) = delete;
    TMessageHeader& operator=(const TMessageHeader&) = delete;

    const std::shared_ptr<TPOP3>& Connection() const { return FConnection; }
    // The header block as TOP gave it and, after a download, the whole
    // message; its Tag holds the size from LIST, -1 when LIST gave no number.
    TIdMessage& Message();
    int32_t Number() const { return FNumber; }
    bool Downloaded() const { return FDownloaded; }
    bool Deleted() const { return FDeleted; }
    // Whether the header block TOP gave was too large to keep whole.
    bool HeaderCut() const { return FHeaderCut; }

    // Retrieves the whole message (reconnecting when the client is closed).
    // A refused RETR raises the server's text.
    void Download();
    // Sends DELE; true when the server accepted it (a refusal raises).
    bool DeleteOnServer();
    // Saves the attachment of the part at that index, at the path askPath
    // returns for the attachment's safe name. A text part or a cancelled
    // dialog saves nothing; an index outside the parts raises EListError.
    void SaveAttachment(int partIndex, const TSaveDialog& askPath);
    // The same for the part whose index follows the last "/ID=" of an
    // attachment link of the view text; other text raises EConvertError.
    void SaveAttachment(const std::string& link, const TSaveDialog& askPath);
    // The name a save dialog shows for the attachment of the part at that
    // index: the safe name of its file name as shown from the charsets the
    // name declares; empty for a text part. An index outside the parts
    // raises EListError.
    QString ProposedNameText(int partIndex);

    // The detail-view text.
    TViewText ViewText();

    // The values of the message's header-list row, taken when it was listed.
    const THeaderCells& Cells() const { return FCells; }
    // The texts of the row's cells, column by column; the date in the
    // locale's formats.
    std::array<QString, HeaderColumnCount> CellTexts(const QLocale& locale) const;
    // The cell texts of the message's header-list row; the date in the
    // locale's formats.
    QString DateText(const QLocale& locale = QLocale::system()) const;
    QString SizeText() const;
    QString SenderText() const;
    QString RecipientsText() const;
    QString SubjectText() const;
    QString IdText() const;

private:
    TMessageHeader(std::shared_ptr<TPOP3> connection, int32_t number, const TIdMessage& listed,
        std::pmr::memory_resource* memory);
    // Connects again when the session of the check (or a later one) ended.
    void EnsureConnected();
    // Outside the session of the check: raises EMailboxChanged unless LIST n
    // and TOP n 0 still give what the check stored.
    void CheckSameMessage();
    // The header lines as TOP gave them at the check, added to lines or as
    // a list of their own.
    void AddListedHeader(TStringList& lines) const;
    TIdHeaderList ListedHeader() const;
    // The listed header lines, each ended by CR LF.
    std::string ListedHeaderText() const;
    // The message as the check listed it: its header lines and the fields
    // they give, its size in the Tag, no body and no parts.
    void RestoreListedState();
    QString Cell(THeaderColumn column, const QLocale& locale = QLocale::system()) const;
    // The attachment of the part at that index; null for a text part.
    const TIdAttachment* AttachmentAt(int partIndex);

    std::shared_ptr<TPOP3> FConnection;
    int32_t FNumber;
    bool FDownloaded = false;
    bool FDeleted = false;
    bool FHeaderCut;
    uint64_t FCheckSession;
    THeaderCells FCells;
    // The listed header lines, each ended by a LF (no line holds one).
    std::pmr::string FListedHeader;
    // A fast path for the check of a large mailbox: a listed message keeps
    // its row's values and its header lines only, and its message is made
    // from them when it is first asked for (to be shown, downloaded or
    // saved from). A whole message kept for every listed one took five times
    // the memory of its header, and the check's time went into that memory.
    std::unique_ptr<TIdMessage> FMessage;
};

// Message number n of a later session is not the message the check listed.
class EMailboxChanged : public EIdException {
public:
    EMailboxChanged();
};

using TMessageHeaderRef = std::shared_ptr<TMessageHeader>;

// The headers of the last check, in server order (entry k is message k + 1).
// The headers of one check live and go together: a reference to one of them
// holds them all.
std::vector<TMessageHeaderRef>& MessageHeaders();

// A client for the account, not connected.
std::shared_ptr<TPOP3> CreatePOP3(const TPOP3Rec& account);
// Ends the previous check's session, logs in, replaces MessageHeaders with
// one header per message and ends the session; the number of messages.
int CheckMailbox(const std::shared_ptr<TPOP3>& client);
// Ends, with QUIT and its reply, every session still open on a client that
// is still in use; a refusal raises after all of them are closed.
void EndOpenSessions();

// The name an attachment is proposed under, in UTF-8, from the name's bytes
// as they show (DisplayText): folders removed; control characters,
// noncharacters and the format characters that show as nothing
// (IsHiddenFormatCharacter) dropped; every other separator (a no-break
// space, the line and paragraph separators) a blank; "." and ".." refused,
// and "attachment" when nothing but blanks is left; a name over 255 bytes
// shortened to them at the end of a character, keeping an extension of up
// to 16 bytes.
std::string SafeAttachmentName(std::string_view name);

// The file of that name in the program's folder.
std::string AppFilePath(const std::string& name);
