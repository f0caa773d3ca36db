// Reading a message exactly as the program reads one: the bytes a server
// sends after the "+OK" of RETR go over a socket pair into a
// TIdMessageClient, whose ReadMessageHeader and ReadMessageBody fill the
// message. The part decoder tests, the fuzz targets and the benchmark read
// through the product's own loop this way, never through a copy of it.
#pragma once

#include "Classes.h"
#include "IdMessage.h"
#include "IdMessageClient.h"
#include "IdMessageCoder.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// How the bytes reach the reader: as fast as they go, or one byte per read,
// as from a connection that delivers them byte by byte.
enum class TDelivery { Whole, OneByteAtATime };

// The message reader on one end of a socket pair.
class TPairedMessageClient : public TIdMessageClient {
public:
    explicit TPairedMessageClient(int socket) { AttachSocket(socket); }
};

// Sends the bytes into its end of the pair on a thread of its own, then ends
// its side of the connection; the end stays open for what the reader sends.
// One byte at a time goes over a packet socket, whose every read returns one
// packet. Joined on destruction; a reader that gave up early closes its end,
// which ends the sending. The bytes must outlive the sender.
class TPairedSender {
public:
    TPairedSender(std::string_view bytes, TDelivery delivery)
    {
        int ends[2];
        const int kind = delivery == TDelivery::Whole ? SOCK_STREAM : SOCK_SEQPACKET;
        if (::socketpair(AF_UNIX, kind | SOCK_CLOEXEC, 0, ends) != 0)
            throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
        FReaderEnd = ends[0];
        FSenderEnd = ends[1];
        FThread = std::thread([senderEnd = FSenderEnd, delivery, bytes] {
            const size_t piece = delivery == TDelivery::Whole ? bytes.size() : 1;
            for (size_t done = 0; done < bytes.size();) {
                const ssize_t sent = ::send(senderEnd, bytes.data() + done, std::min(piece, bytes.size() - done),
                    MSG_NOSIGNAL);
                if (sent < 0 && errno == EINTR)
                    continue;
                if (sent <= 0)
                    break;
                done += static_cast<size_t>(sent);
            }
            ::shutdown(senderEnd, SHUT_WR);
        });
    }
    ~TPairedSender()
    {
        FThread.join();
        ::close(FSenderEnd);
    }
    TPairedSender(const TPairedSender&) = delete;
    TPairedSender& operator=(const TPairedSender&) = delete;

    // The reader's end, for TPairedMessageClient to own.
    int ReaderEnd() const { return FReaderEnd; }

private:
    int FReaderEnd = -1;
    int FSenderEnd = -1;
    std::thread FThread;
};

// One part as the reader stored it in the message's part list.
struct TReadPart {
    TIdPartKind Kind = TIdPartKind::pkUnknown;
    std::string FileName;
    std::string ContentType;
    std::string ContentTransfer;
    std::string Disposition;
    // A text part's lines, each ended by CR LF; an attachment's data file.
    std::string Data;
};

inline std::vector<TReadPart> PartsOf(TIdMessage& message)
{
    std::vector<TReadPart> parts;
    for (int i = 0; i < message.PartList().ItemCount(); ++i) {
        TIdMessagePart& stored = message.PartList().PartAt(i);
        TReadPart& part = parts.emplace_back();
        part.ContentType = stored.ContentType();
        part.ContentTransfer = stored.ContentTransfer();
        if (auto* text = dynamic_cast<TIdText*>(&stored)) {
            part.Kind = TIdPartKind::pkText;
            part.Data = text->TextLines().Text();
        } else if (auto* attachment = dynamic_cast<TIdAttachment*>(&stored)) {
            part.Kind = TIdPartKind::pkAttachment;
            part.FileName = attachment->PartFileName();
            part.Disposition = attachment->PartDisposition();
            TMemoryStream data;
            data.LoadFromFile(attachment->DataFilePath());
            part.Data = data.Data();
        }
    }
    return parts;
}

// Reads text as the answer to RETR after its "+OK": the header block, then
// the body up to the line "." unless the header block ended with it. Raises
// what the reader raises. nextLine, when given, gets the line that follows
// the end line (empty when the connection ends there): the reader must not
// have read past the end line.
inline std::vector<TReadPart> ReadMessageText(TIdMessage& message, std::string_view text,
    TDelivery delivery = TDelivery::Whole, std::string* nextLine = nullptr)
{
    TPairedSender sender(text, delivery);
    TPairedMessageClient client(sender.ReaderEnd());
    std::string last;
    client.ReadMessageHeader(message, "", last);
    if (last.empty())
        client.ReadMessageBody(message, ".");
    if (nextLine) {
        try {
            *nextLine = client.ReceiveLine();
        } catch (const EIdConnClosedGracefully&) {
            nextLine->clear();
        }
    }
    client.CloseConnection();
    return PartsOf(message);
}
