// The mail checker's header list and message view on the messages that once
// froze its window, on the offscreen platform, each mailbox served by a
// small POP3 peer of this program on loopback:
//   checker_view_bench
//     listing: the check of a mailbox whose one message has a Subject of
//       2 MB, folded over 27,000 lines; its row is listed and its header
//       block shown.
//     view: the header block of a listed message holding 50,000 web links
//       shown by selecting its row.
// For each it prints the seconds until the command returned
// ("..._seconds"), the seconds until the view had laid out its whole text
// ("..._laid_out_seconds"), and the longest time, from the command's start
// to that end, that the window went without an event-loop pass
// ("..._longest_gap_ms"; goals: under 0.5 s, gaps under 100 ms).
#include "CheckerWindowStart.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QEventLoop>
#include <QListWidget>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The message as a POP3 multi-line response body: dot-stuffed, ended by ".".
std::string Pop3Data(const std::string& text)
{
    std::string data;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        const size_t next = end == std::string::npos ? text.size() : end + 2;
        if (text[start] == '.')
            data += '.';
        data.append(text, start, next - start);
        start = next;
    }
    return data + ".\r\n";
}

// A POP3 server of one mailbox for one client at a time: it accepts any
// user and password and answers STAT, LIST n, TOP n 0, RETR n and QUIT.
class TLoopbackMailbox {
public:
    explicit TLoopbackMailbox(const std::vector<std::string>& messages)
    {
        for (const std::string& message : messages) {
            FSizes.push_back(message.size());
            FHeaders.push_back(Pop3Data(message.substr(0, message.find("\r\n\r\n") + 4)));
            FMessages.push_back(Pop3Data(message));
        }
        FListener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (FListener < 0 || bind(FListener, reinterpret_cast<sockaddr*>(&address), length) != 0
            || listen(FListener, 4) != 0 || getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on loopback");
        FPort = ntohs(address.sin_port);
        FThread = std::thread([this] { Serve(); });
    }
    ~TLoopbackMailbox()
    {
        FStopping = true;
        FThread.join();
        close(FListener);
    }
    TLoopbackMailbox(const TLoopbackMailbox&) = delete;
    TLoopbackMailbox& operator=(const TLoopbackMailbox&) = delete;

    uint16_t Port() const { return FPort; }

private:
    // Waits up to 100 ms for the socket to be readable.
    static bool Readable(int socket)
    {
        pollfd wait{socket, POLLIN, 0};
        return poll(&wait, 1, 100) > 0;
    }
    static void SendAll(int socket, const std::string& bytes)
    {
        for (size_t sent = 0; sent < bytes.size();) {
            const ssize_t written = send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (written <= 0)
                return;
            sent += static_cast<size_t>(written);
        }
    }

    void Serve()
    {
        while (!FStopping) {
            if (!Readable(FListener))
                continue;
            const int client = accept(FListener, nullptr, nullptr);
            if (client < 0)
                continue;
            Session(client);
            close(client);
        }
    }

    void Session(int client)
    {
        SendAll(client, "+OK ready\r\n");
        std::string pending;
        char buffer[4096];
        while (!FStopping) {
            const size_t end = pending.find("\r\n");
            if (end == std::string::npos) {
                if (!Readable(client))
                    continue;
                const ssize_t got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0)
                    return;
                pending.append(buffer, static_cast<size_t>(got));
                continue;
            }
            const std::string command = pending.substr(0, end);
            pending.erase(0, end + 2);
            if (command == "QUIT") {
                SendAll(client, "+OK bye\r\n");
                return;
            }
            SendAll(client, Answer(command));
        }
    }

    std::string Answer(const std::string& command) const
    {
        if (command.starts_with("USER ") || command.starts_with("PASS "))
            return "+OK\r\n";
        if (command == "STAT") {
            size_t total = 0;
            for (const size_t size : FSizes)
                total += size;
            return "+OK " + std::to_string(FSizes.size()) + " " + std::to_string(total) + "\r\n";
        }
        const size_t blank = command.find(' ');
        const size_t number = blank == std::string::npos ? 0 : std::strtoul(command.c_str() + blank + 1, nullptr, 10);
        if (number < 1 || number > FSizes.size())
            return "-ERR no such message\r\n";
        if (command.starts_with("LIST "))
            return "+OK " + std::to_string(number) + " " + std::to_string(FSizes[number - 1]) + "\r\n";
        if (command.starts_with("TOP "))
            return "+OK\r\n" + FHeaders[number - 1];
        if (command.starts_with("RETR "))
            return "+OK\r\n" + FMessages[number - 1];
        return "-ERR unknown command\r\n";
    }

    std::vector<size_t> FSizes;
    std::vector<std::string> FHeaders;
    std::vector<std::string> FMessages;
    int FListener = -1;
    uint16_t FPort = 0;
    std::atomic<bool> FStopping = false;
    std::thread FThread;
};

// The longest time between two passes of the event loop: from one pass, or
// from the loop's wake-up after waiting for events, to the next pass or wait.
// The time spent waiting for events is not a gap.
class TEventLoopGaps {
public:
    TEventLoopGaps()
    {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this] {
            if (!FWaiting)
                Pass();
            FWaiting = false;
            FLast = Clock::now();
        });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] {
            Pass();
            FWaiting = true;
        });
    }

    void Start()
    {
        FLast = Clock::now();
        FWaiting = false;
        FLongest = {};
    }
    double LongestMs() const { return std::chrono::duration<double, std::milli>(FLongest).count(); }

private:
    void Pass()
    {
        const Clock::time_point now = Clock::now();
        FLongest = std::max(FLongest, now - FLast);
        FLast = now;
    }

    Clock::time_point FLast = Clock::now();
    Clock::duration FLongest{};
    bool FWaiting = false;
};

// Runs the event loop until the view's scroll range has not changed for
// 300 ms (the view lays out a long text in steps, each step widening it);
// the time of its last change.
Clock::time_point WaitUntilLaidOut(QTextBrowser& view)
{
    QEventLoop loop;
    QTimer poll;
    int range = view.verticalScrollBar()->maximum();
    Clock::time_point changed = Clock::now();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (view.verticalScrollBar()->maximum() != range) {
            range = view.verticalScrollBar()->maximum();
            changed = Clock::now();
        } else if (Clock::now() - changed > std::chrono::milliseconds(300)) {
            loop.quit();
        }
    });
    poll.start(20);
    loop.exec();
    return changed;
}

std::string LongSubjectMessage()
{
    std::string subject = "Subject: long";
    while (subject.size() < 2 * 1024 * 1024)
        subject += "\r\n word of a subject that goes on and on, folded over many lines of text";
    return "From: ann@example.org\r\nTo: alice@example.org\r\n" + subject
        + "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMessage-ID: <long@example.org>\r\n\r\nBody.\r\n";
}

std::string ManyLinksMessage()
{
    std::string links = "X-Links:";
    for (int k = 0; k < 50000; ++k)
        links += (k % 3 == 0 ? "\r\n " : " ") + std::string("http://a.example/page/") + std::to_string(k);
    return "From: bob@example.org\r\nTo: alice@example.org\r\nSubject: links\r\n" + links + "\r\n\r\nBody.\r\n";
}

void Report(const char* name, Clock::time_point start, double commandSeconds, Clock::time_point laidOut,
    const TEventLoopGaps& gaps)
{
    std::printf("%s_seconds=%.3f %s_laid_out_seconds=%.3f %s_longest_gap_ms=%.1f\n", name, commandSeconds, name,
        std::chrono::duration<double>(laidOut - start).count(), name, gaps.LongestMs());
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", config.path().toLocal8Bit());
    const TLoopbackMailbox longSubject({LongSubjectMessage()});
    const TLoopbackMailbox manyLinks({"From: carl@example.org\r\nSubject: short\r\n\r\nBody.\r\n", ManyLinksMessage()});
    {
        const std::string folder = config.path().toStdString() + "/korvendo";
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/accounts.dat", std::ios::binary)
            << "subject@bench\r\n127.0.0.1\r\nann\r\nx\r\n" << longSubject.Port() << "\r\n"
            << "links@bench\r\n127.0.0.1\r\nbob\r\nx\r\n" << manyLinks.Port() << "\r\n";
    }
    TKorvendoApplication application(argc, argv);
    Tfmain window;
    QTimer closer;
    ShowClosingModals(window, closer);
    closer.stop();

    auto* accounts = window.findChild<QListWidget*>("poplist");
    auto* headlist = window.findChild<QTreeWidget*>("headlist");
    auto* view = window.findChild<QTextBrowser*>("memo");
    auto* check = window.findChild<QAction*>("tCheck");
    TEventLoopGaps gaps;

    accounts->item(0)->setSelected(true);
    gaps.Start();
    Clock::time_point start = Clock::now();
    check->trigger();
    double seconds = SecondsSince(start);
    Report("listing", start, seconds, WaitUntilLaidOut(*view), gaps);
    if (headlist->topLevelItemCount() != 1)
        throw std::runtime_error("the long subject was not listed");

    accounts->item(1)->setSelected(true);
    check->trigger();
    WaitUntilLaidOut(*view);
    gaps.Start();
    start = Clock::now();
    headlist->setCurrentItem(headlist->topLevelItem(1));
    seconds = SecondsSince(start);
    Report("view", start, seconds, WaitUntilLaidOut(*view), gaps);
    if (!view->toPlainText().contains("http://a.example/page/49999"))
        throw std::runtime_error("the view of 50,000 links was not shown");
    window.close();
    return 0;
}
