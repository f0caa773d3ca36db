#include "udm.h"

#include "BlockMemory.h"
#include "DisplayText.h"
#include "FileCopy.h"
#include "FileWrite.h"
#include "IdHeaderList.h"
#include "IdTCPExceptions.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <filesystem>
#include <malloc.h>

namespace {

// The unit's texts, in one place.
namespace Text {
constexpr const char* MailboxChanged = "Schránka se od kontroly změnila; zkontrolujte ji znovu.";
constexpr const char* NoProgramFolder = "Složku programu nelze najít: ";
} // namespace Text

// Every client CreatePOP3 made and someone still holds, for EndOpenSessions.
std::vector<std::weak_ptr<TPOP3>>& LiveClients()
{
    static std::vector<std::weak_ptr<TPOP3>> clients;
    return clients;
}

// Ends the client's session after a failure: with QUIT as a rule, but an
// aborted command drops the connection at once, as the window is waiting to
// close. A failing QUIT does not replace the failure that ended the command.
void EndSessionAfterFailure(TPOP3& client) noexcept
{
    if (!client.IsConnected())
        return;
    if (AbortRequested()) {
        client.DropConnection();
        return;
    }
    try {
        client.CloseConnection();
    } catch (const std::exception&) {
        // The socket is closed either way; the caller reports the first failure.
    }
}

// How long a close waits for an exchange of the client that it lets end:
// the client's read time-out, for the whole exchange.
std::chrono::milliseconds CloseWaitOf(const TPOP3& client)
{
    return std::chrono::milliseconds(client.ReadTimeout() > 0 ? client.ReadTimeout() : TPOP3::ReadTimeoutMs);
}

// While it lives, a close does not cut the exchanges of a session that has
// marked messages: dropped, the session would leave them on the server. The
// exchanges end, and the command stops at its next point, unless they take
// longer than the client's read time-out after the close.
class TMarksAtStake {
public:
    explicit TMarksAtStake(const TPOP3& client)
    {
        if (client.MarkedForDeletion() > 0)
            FSuspension.emplace(CloseWaitOf(client));
    }

private:
    std::optional<TAbortSuspension> FSuspension;
};

constexpr int64_t MiB = 1024 * 1024;
constexpr int64_t GiB = 1024 * MiB;

// The most a download of a message of the listed size may read: twice that
// and 1 MiB, or 1 GiB when LIST gave no size.
int64_t BodyLimitFor(int64_t listedSize)
{
    return listedSize < 0 ? GiB : 2 * listedSize + MiB;
}

// The most bytes of a file name a folder takes, and of an ending after the
// last "." that a shortened name keeps as its extension.
constexpr size_t MaxNameBytes = 255;
constexpr size_t MaxExtensionBytes = 16;

// Whether the character may stand in a proposed name: no control, no
// noncharacter, no format character that shows as nothing (which could
// reverse how the name shows: "invoice", U+202E, "fdp.sh" shows as
// "invoicehs.pdf").
bool KeptInName(char32_t code)
{
    return QChar::category(code) != QChar::Other_Control && !QChar::isNonCharacter(code)
        && !IsHiddenFormatCharacter(code);
}

bool IsSeparator(char32_t code)
{
    const QChar::Category category = QChar::category(code);
    return category == QChar::Separator_Space || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

// The name in UTF-8 in at most MaxNameBytes bytes: cut at the end of a
// character (a letter keeps its accents), before its extension when it has
// a short one, which stays.
std::string ShortenedName(const QString& name)
{
    std::string bytes = name.toStdString();
    if (bytes.size() <= MaxNameBytes)
        return bytes;
    const qsizetype dot = name.lastIndexOf(u'.');
    std::string extension = dot > 0 ? name.mid(dot).toStdString() : std::string();
    if (extension.size() > MaxExtensionBytes)
        extension.clear();
    const QStringView stem = QStringView(name).left(extension.empty() ? name.size() : dot);
    const size_t room = MaxNameBytes - extension.size();
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, stem);
    qsizetype end = 0;
    size_t length = 0;
    for (qsizetype next = characters.toNextBoundary(); next > 0; next = characters.toNextBoundary()) {
        const size_t more = static_cast<size_t>(stem.mid(end, next - end).toUtf8().size());
        if (length + more > room)
            break;
        length += more;
        end = next;
    }
    return stem.left(end).toString().toStdString() + extension;
}

// Copies the attachment's data over the target as files are written over
// (TFileOverwrite): a failed copy leaves an existing file as it was, and one
// the user chose keeps its permissions, through a link too.
void SaveAttachmentData(const TIdAttachment& attachment, const std::string& target)
{
    try {
        TFileOverwrite copy(target, std::nullopt, false);
        CopyFileInto(attachment.DataFilePath(), copy.Handle(), target);
        copy.Commit();
    } catch (const EInOutError&) {
        throw EIdException("Error saving attachment.");
    }
}

// Message number's header block (TOP n 0), its Tag the size from LIST n.
std::unique_ptr<TIdMessage> FetchListedMessage(TPOP3& connection, int32_t number)
{
    auto message = std::make_unique<TIdMessage>();
    connection.FetchHeaderOnly(number, *message);
    // Reading a large header block into the message takes a while: events
    // run before its LIST too.
    ProcessPendingMessagesAtInterval();
    message->SetTag(connection.FetchMessageSize(number));
    return message;
}

// The lines, each ended by a LF, in one text in that memory.
std::pmr::string JoinedLines(const TStringList& lines, std::pmr::memory_resource* memory)
{
    size_t length = 0;
    for (const std::string& line : lines)
        length += line.size() + 1;
    std::pmr::string joined(memory);
    joined.reserve(length);
    for (const std::string& line : lines) {
        joined += line;
        joined += '\n';
    }
    return joined;
}

// Each line of the lines joined by JoinedLines.
template <class Use>
void ForEachLine(std::string_view joined, const Use& use)
{
    for (size_t start = 0; start < joined.size();) {
        const size_t end = joined.find('\n', start);
        use(joined.substr(start, end - start));
        start = end + 1;
    }
}

// The headers of one check. A fast path for the check of a large mailbox:
// they and what they keep take their memory from large blocks (see
// TBlockMemory), and go with them in one step.
struct TListing {
    TBlockMemory Memory;
    std::pmr::deque<TMessageHeader> Headers{&Memory};
};

// The clients of the last check's headers, each once.
std::vector<std::shared_ptr<TPOP3>> ClientsOfMessageHeaders()
{
    std::vector<std::shared_ptr<TPOP3>> clients;
    for (const TMessageHeaderRef& header : MessageHeaders()) {
        if (std::find(clients.begin(), clients.end(), header->Connection()) == clients.end())
            clients.push_back(header->Connection());
    }
    return clients;
}

} // namespace

EMailboxChanged::EMailboxChanged() : EIdException(Text::MailboxChanged) {}

TPOP3::TPOP3() : TIdPOP3(nullptr)
{
    OnWork = [this](TComponent& sender, TWorkMode mode, int64_t workCount) { POP3Notify(sender, mode, workCount); };
    SetReadTimeout(ReadTimeoutMs);
    SetWaitHook(ProcessPendingMessages);
}

void TPOP3::Connect()
{
    OpenConnection(ConnectTimeout);
    ++FSessionNumber;
}

void TPOP3::POP3Notify(TComponent&, TWorkMode, int64_t workCount)
{
    NotifyProgress(workCount);
}

TMessageHeader::TMessageHeader(std::shared_ptr<TPOP3> connection, int32_t number, std::pmr::memory_resource* memory)
    : TMessageHeader(connection, number, *FetchListedMessage(*connection, number), memory)
{
}

TMessageHeader::TMessageHeader(std::shared_ptr<TPOP3> connection, int32_t number, const TIdMessage& listed,
    std::pmr::memory_resource* memory)
    : FConnection(std::move(connection)), FNumber(number), FHeaderCut(listed.HeaderCut()),
      FCheckSession(FConnection->SessionNumber()),
      FCells(HeaderCellsOf(listed, memory)), FListedHeader(JoinedLines(listed.HeaderLines(), memory))
{
}

TMessageHeader::~TMessageHeader() = default;

TIdMessage& TMessageHeader::Message()
{
    if (!FMessage) {
        FMessage = std::make_unique<TIdMessage>();
        RestoreListedState();
    }
    return *FMessage;
}

void TMessageHeader::EnsureConnected()
{
    if (!FConnection->IsConnected())
        FConnection->Connect();
}

void TMessageHeader::AddListedHeader(TStringList& lines) const
{
    ForEachLine(FListedHeader, [&lines](std::string_view line) { lines.Add(std::string(line)); });
}

TIdHeaderList TMessageHeader::ListedHeader() const
{
    TIdHeaderList lines;
    AddListedHeader(lines);
    return lines;
}

void TMessageHeader::CheckSameMessage()
{
    if (FConnection->SessionNumber() == FCheckSession)
        return;
    // A refusal of LIST or TOP means the number names no message now.
    try {
        if (FConnection->FetchMessageSize(FNumber) != FCells.Size)
            throw EMailboxChanged();
        TIdMessage current;
        FConnection->FetchHeaderOnly(FNumber, current);
        if (!std::ranges::equal(current.HeaderLines(), ListedHeader()))
            throw EMailboxChanged();
    } catch (const EIdProtocolReplyError&) {
        throw EMailboxChanged();
    }
}

void TMessageHeader::Download()
{
    ProcessPendingMessages();
    EnsureConnected();
    const TMarksAtStake marks(*FConnection);
    CheckSameMessage();
    FConnection->SetMaxBodySize(BodyLimitFor(FCells.Size));
    try {
        if (!FConnection->FetchWholeMessage(FNumber, Message()))
            FConnection->RaiseReplyError();
    } catch (...) {
        // A read adds to what the message holds: what this one read before
        // it failed would be there twice after the next.
        RestoreListedState();
        throw;
    }
    FDownloaded = true;
}

void TMessageHeader::RestoreListedState()
{
    FMessage->ResetContents();
    FMessage->HeaderLines().Clear();
    AddListedHeader(FMessage->HeaderLines());
    FMessage->SetHeaderCut(FHeaderCut);
    FMessage->ApplyHeaderLines();
    FMessage->SetTag(FCells.Size);
}

bool TMessageHeader::DeleteOnServer()
{
    ProcessPendingMessages();
    EnsureConnected();
    const TMarksAtStake marks(*FConnection);
    CheckSameMessage();
    // Once DELE is sent, a close waits for its reply too.
    const TAbortSuspension letItEnd(CloseWaitOf(*FConnection));
    FDeleted = FConnection->MarkDeleted(FNumber);
    return FDeleted;
}

const TIdAttachment* TMessageHeader::AttachmentAt(int partIndex)
{
    return dynamic_cast<const TIdAttachment*>(&Message().PartList().PartAt(partIndex));
}

void TMessageHeader::SaveAttachment(int partIndex, const TSaveDialog& askPath)
{
    const TIdAttachment* attachment = AttachmentAt(partIndex);
    if (attachment == nullptr)
        return;
    const std::optional<std::string> target = askPath(SafeAttachmentName(attachment->PartFileName()));
    if (!target)
        return;
    SaveAttachmentData(*attachment, *target);
}

void TMessageHeader::SaveAttachment(const std::string& link, const TSaveDialog& askPath)
{
    static constexpr std::string_view IdMark = "/ID=";
    // The index follows the last mark: the file name before it may hold one.
    const size_t mark = link.rfind(IdMark);
    SaveAttachment(StrToInt(mark == std::string::npos ? std::string_view(link)
                                                      : std::string_view(link).substr(mark + IdMark.size())),
        askPath);
}

QString TMessageHeader::ProposedNameText(int partIndex)
{
    const TIdAttachment* attachment = AttachmentAt(partIndex);
    if (attachment == nullptr)
        return {};
    // The shown name in UTF-8, whose separators, controls and format
    // characters the safe name's rules find as they find them in bytes.
    return QString::fromStdString(SafeAttachmentName(ShownAttachmentName(*attachment)));
}

TViewText TMessageHeader::ViewText()
{
    // Before a download the view is the header block as listed, read from
    // the stored lines without making the message.
    if (!FDownloaded)
        return ListedViewText(ListedHeaderText(), FHeaderCut);
    return MessageViewText(Message(), FDownloaded);
}

std::string TMessageHeader::ListedHeaderText() const
{
    std::string text;
    text.reserve(FListedHeader.size() + FListedHeader.size() / 16);
    ForEachLine(FListedHeader, [&text](std::string_view line) {
        text += line;
        text += "\r\n";
    });
    return text;
}

QString TMessageHeader::Cell(THeaderColumn column, const QLocale& locale) const
{
    return CellText(FCells, column, locale);
}

std::array<QString, HeaderColumnCount> TMessageHeader::CellTexts(const QLocale& locale) const
{
    std::array<QString, HeaderColumnCount> texts;
    for (int column = 0; column < HeaderColumnCount; ++column)
        texts[static_cast<size_t>(column)] = CellText(FCells, column, locale);
    return texts;
}

QString TMessageHeader::DateText(const QLocale& locale) const
{
    return Cell(DateColumn, locale);
}

QString TMessageHeader::SizeText() const
{
    return Cell(SizeColumn);
}

QString TMessageHeader::SenderText() const
{
    return Cell(SenderColumn);
}

QString TMessageHeader::RecipientsText() const
{
    return Cell(RecipientsColumn);
}

QString TMessageHeader::SubjectText() const
{
    return Cell(SubjectColumn);
}

QString TMessageHeader::IdText() const
{
    return Cell(IdColumn);
}

std::vector<TMessageHeaderRef>& MessageHeaders()
{
    static std::vector<TMessageHeaderRef> headers;
    return headers;
}

std::shared_ptr<TPOP3> CreatePOP3(const TPOP3Rec& account)
{
    auto client = std::make_shared<TPOP3>();
    client->SetHost(account.Host);
    client->SetPort(account.Port);
    client->SetUsername(account.User);
    client->SetPassword(account.Password);
    auto& clients = LiveClients();
    std::erase_if(clients, [](const std::weak_ptr<TPOP3>& held) { return held.expired(); });
    clients.push_back(client);
    return client;
}

int CheckMailbox(const std::shared_ptr<TPOP3>& client)
{
    ProcessPendingMessages();
    {
        // Their QUIT carries out the deletions marked in them: a close lets it
        // end. The clients are held apart from the headers: the closing waits
        // process events, during which the list may change, and the headers
        // go as soon as the list is emptied.
        const TAbortSuspension letThemEnd(std::chrono::milliseconds(TPOP3::ReadTimeoutMs));
        for (const std::shared_ptr<TPOP3>& previous : ClientsOfMessageHeaders()) {
            if (previous->IsConnected())
                previous->CloseConnection();
        }
    }

    int count = 0;
    try {
        if (!client->IsConnected())
            client->Connect();
        ProcessPendingMessages();
        MessageHeaders().clear();
        // What the previous listing and its rows took from the C heap is
        // free now; given back, it does not stay beside the new listing.
        ::malloc_trim(0);
        count = client->FetchMessageCount();
        const auto listing = std::make_shared<TListing>();
        for (int number = 1; number <= count; ++number) {
            ProcessPendingMessagesAtInterval();
            TMessageHeader& header = listing->Headers.emplace_back(client, number, &listing->Memory);
            MessageHeaders().push_back(TMessageHeaderRef(listing, &header));
        }
    } catch (...) {
        EndSessionAfterFailure(*client);
        throw;
    }
    if (client->IsConnected())
        client->CloseConnection();
    return count;
}

void EndOpenSessions()
{
    const TAbortSuspension closing(std::chrono::milliseconds(TPOP3::ReadTimeoutMs));
    std::exception_ptr firstFailure;
    for (const std::weak_ptr<TPOP3>& held : LiveClients()) {
        const std::shared_ptr<TPOP3> client = held.lock();
        if (client == nullptr || !client->IsConnected())
            continue;
        try {
            client->CloseConnection();
        } catch (const std::exception&) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

std::string SafeAttachmentName(std::string_view name)
{
    const QString shown = DisplayText(name);
    const qsizetype separator = std::max(shown.lastIndexOf(u'/'), shown.lastIndexOf(u'\\'));
    QString result;
    bool blanksOnly = true;
    for (const char32_t code : QStringView(shown).mid(separator + 1).toUcs4()) {
        if (!KeptInName(code))
            continue;
        if (IsSeparator(code)) {
            result += u' ';
            continue;
        }
        result += QChar::fromUcs4(code);
        blanksOnly = false;
    }
    if (blanksOnly || result == u"." || result == u"..")
        return "attachment";
    return ShortenedName(result);
}

std::string AppFilePath(const std::string& name)
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        throw EInOutError(Text::NoProgramFolder + error.message(), error.value());
    std::string folder = program.parent_path().string();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder + name;
}
