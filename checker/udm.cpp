// Temporary stand-in for the checker's logic, until the logic branch is merged.
#include "udm.h"

#include "DateUtils.h"
#include "IdEMailAddress.h"
#include "IdHeaderList.h"
#include "IdMessage.h"

#include <QCoreApplication>
#include <QProcess>
#include <QPointer>
#include <QUrl>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

const char* const AttachmentLinkPrefix = "http://localhost/";

namespace {

bool abortRequested = false;
QPointer<QObject> notifyWindow;

std::string LinesText(const TStringList& lines)
{
    std::string text;
    for (int i = 0; i < lines.Count(); ++i)
        text += lines[i] + "\r\n";
    return text;
}

} // namespace

TPOP3::TPOP3()
{
    OnWork = [](TComponent&, TWorkMode, int64_t count) {
        if (notifyWindow)
            QCoreApplication::postEvent(notifyWindow, new TPop3NotifyEvent(count));
        ProcessPendingMessages();
    };
}

TMessageHeader::TMessageHeader(std::shared_ptr<TPOP3> connection, int number)
    : FConnection(std::move(connection)), FMessage(std::make_unique<TIdMessage>()), FNumber(number)
{
    FConnection->FetchHeaderOnly(number, *FMessage);
    FMessage->SetTag(FConnection->FetchMessageSize(number));
}

void TMessageHeader::Reconnect()
{
    if (!FConnection->IsConnected())
        FConnection->OpenConnection(-1);
}

void TMessageHeader::Download()
{
    ProcessPendingMessages();
    Reconnect();
    FDownloaded = FConnection->FetchWholeMessage(FNumber, *FMessage);
}

bool TMessageHeader::DeleteOnServer()
{
    ProcessPendingMessages();
    Reconnect();
    FDeleted = FConnection->MarkDeleted(FNumber);
    return FDeleted;
}

void TMessageHeader::SaveAttachment(const std::string& link, const TSaveDialog& askPath)
{
    const auto id = link.find("/ID=");
    const int index = StrToInt(id == std::string::npos ? link : link.substr(id + 4));
    auto* attachment = dynamic_cast<TIdAttachment*>(&FMessage->PartList().PartAt(index));
    if (!attachment)
        return;
    std::string name = std::filesystem::path(attachment->PartFileName()).filename().string();
    if (name.empty() || name == "." || name == "..")
        name = "attachment";
    const auto chosen = askPath(name);
    if (!chosen)
        return;
    const std::string partial = *chosen + ".part";
    attachment->CopyDataFileTo(partial);
    std::filesystem::rename(partial, *chosen);
}

std::string TMessageHeader::ViewText()
{
    if (!FDownloaded)
        return LinesText(FMessage->HeaderLines());
    auto& parts = FMessage->PartList();
    parts.RecountParts();
    if (parts.CountOfTextParts() < 1)
        return LinesText(FMessage->Body());
    std::string attachments, body;
    for (int k = 0; k < parts.ItemCount(); ++k) {
        auto& part = parts.PartAt(k);
        if (auto* text = dynamic_cast<TIdText*>(&part))
            body += "\r\n" + LinesText(text->TextLines());
        else if (auto* attachment = dynamic_cast<TIdAttachment*>(&part))
            attachments += "\r\n" + std::string(AttachmentLinkPrefix) + attachment->PartFileName() + "/ID="
                + std::to_string(k) + " " + UpperCase(attachment->PartFileName()) + " ("
                + attachment->ContentType() + ")";
    }
    std::string result;
    if (!attachments.empty())
        result = "\r\n---Přílohy-------------------------------\r\n" + attachments + "\r\n";
    return result + "\r\n---Tělo zprávy---------------------------" + body
        + "\r\n\r\n---Záhlaví zprávy------------------------\r\n" + LinesText(FMessage->HeaderLines());
}

std::string TMessageHeader::DateText() const
{
    int year, month, day, hour, minute, second, millisecond;
    DecodeDate(FMessage->Date(), year, month, day);
    DecodeTime(FMessage->Date(), hour, minute, second, millisecond);
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d %d:%02d:%02d", day, month, year, hour, minute, second);
    return text;
}

std::string TMessageHeader::SizeText() const { return std::to_string(FMessage->Tag()); }
std::string TMessageHeader::SenderText() const { return FMessage->From().Address(); }
std::string TMessageHeader::RecipientsText() const { return FMessage->Recipients().ListText(); }
std::string TMessageHeader::SubjectText() const { return FMessage->Subject(); }
std::string TMessageHeader::IdText() const { return FMessage->MessageId(); }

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
    return client;
}

int CheckMailbox(const std::shared_ptr<TPOP3>& client)
{
    ProcessPendingMessages();
    for (auto& header : MessageHeaders())
        if (header->Connection()->IsConnected())
            header->Connection()->CloseConnection();
    try {
        if (!client->IsConnected())
            client->OpenConnection(-1);
        ProcessPendingMessages();
        MessageHeaders().clear();
        const int count = client->FetchMessageCount();
        for (int i = 1; i <= count; ++i) {
            ProcessPendingMessages();
            MessageHeaders().push_back(std::make_shared<TMessageHeader>(client, i));
        }
        client->CloseConnection();
        return count;
    } catch (...) {
        if (client->IsConnected())
            client->CloseConnection();
        throw;
    }
}

void EndOpenSessions()
{
    for (auto& header : MessageHeaders())
        if (header->Connection()->IsConnected())
            header->Connection()->CloseConnection();
}

void ProcessPendingMessages()
{
    QCoreApplication::processEvents();
    if (abortRequested)
        throw EUserAbort();
}

void RequestAbort() { abortRequested = true; }
bool AbortRequested() { return abortRequested; }
void SetNotifyWindow(QObject* window) { notifyWindow = window; }

std::string AppFilePath(const std::string& name)
{
    return (QCoreApplication::applicationDirPath() + "/").toStdString() + name;
}

void OpenInShell(const std::string& link)
{
    const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "mailto"))
        QProcess::startDetached("xdg-open", {url.toString()});
}
