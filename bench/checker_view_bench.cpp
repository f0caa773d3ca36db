// The mail checker's header list and message view on the messages that once
// paused its window, on the offscreen platform, each mailbox served by a
// small POP3 peer of this program on loopback:
//   listing: the check of a mailbox whose one message has a Subject of
//     2 MB, folded over 27,000 lines; its row is listed and its header block
//     shown.
//   header_links_view: the header block of a listed message holding 50,000
//     web links shown by selecting its row.
//   to_check, to_view: the check of a mailbox holding a message with a To
//     header of 4 MB (50,000 recipients), then its header block shown.
//   lines_download, body_links_download, paragraph_1mb_download,
//   paragraph_4mb_download: the download of a message whose body is
//     200,000 short lines, 50,000 web links, or one paragraph of 1 MB or 4 MB.
//   sort_subject, sort_recipients, sort_sender, sort_subject_again: after the
//     check of 100,000 messages, the sorts by those columns.
// For each it prints the seconds until the command returned
// ("..._seconds"), the seconds until the view had laid out its whole text
// ("..._laid_out_seconds"), and the longest time, from the command's start
// to that end, that the window went without an event-loop pass
// ("..._longest_gap_ms"; goal: under 100 ms), with the machine's load
// averages. Every case runs twice: on the machine as it is, then with a
// busy loop on all but one core.
#include "CheckerWindowStart.h"
#include "KorvendoApplication.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QEventLoop>
#include <QHeaderView>
#include <QListWidget>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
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


constexpr int SortedRows = 100000;

// A processor load on all but one core while it lives: a busy loop of a
// shell per core, started without sharing this program's memory.
class TBusyCores {
public:
    TBusyCores()
    {
        for (unsigned core = 1; core < std::thread::hardware_concurrency(); ++core) {
            char shell[] = "sh";
            char command[] = "-c";
            char loop[] = "while :; do :; done";
            char* arguments[] = {shell, command, loop, nullptr};
            pid_t child = 0;
            if (posix_spawnp(&child, "sh", nullptr, nullptr, arguments, environ) != 0)
                throw std::runtime_error("cannot start a busy loop");
            FChildren.push_back(child);
        }
    }
    ~TBusyCores()
    {
        for (const pid_t child : FChildren) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    TBusyCores(const TBusyCores&) = delete;
    TBusyCores& operator=(const TBusyCores&) = delete;

    size_t Count() const { return FChildren.size(); }

private:
    std::vector<pid_t> FChildren;
};

// The machine's load averages over 1, 5 and 15 minutes, as uptime shows them.
std::string LoadAverages()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + "," + five + "," + fifteen;
}

const std::string kShort = "From: carl@example.org\r\nTo: alice@example.org\r\nSubject: short\r\n\r\nBody.\r\n";

std::string LongSubjectMessage()
{
    std::string subject = "Subject: long";
    while (subject.size() < 2 * 1024 * 1024)
        subject += "\r\n word of a subject that goes on and on, folded over many lines of text";
    return "From: ann@example.org\r\nTo: alice@example.org\r\n" + subject
        + "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMessage-ID: <long@example.org>\r\n\r\nBody.\r\n";
}

// Web links, perLine to a line, each line started by lineStart.
std::string Links(int count, int perLine, const std::string& lineStart)
{
    std::string links;
    for (int k = 0; k < count; ++k)
        links += (k % perLine == 0 ? lineStart : std::string(" ")) + "http://a.example/page/" + std::to_string(k);
    return links;
}

std::string HeaderLinksMessage()
{
    return "From: bob@example.org\r\nTo: alice@example.org\r\nSubject: links\r\nX-Links:" + Links(50000, 3, "\r\n ")
        + "\r\n\r\nBody.\r\n";
}

std::string BodyLinksMessage()
{
    return "From: bob@example.org\r\nTo: alice@example.org\r\nSubject: body links\r\n\r\n"
        + Links(50000, 4, "\r\n").substr(2) + "\r\n";
}

std::string ShortLinesMessage()
{
    std::string message = "From: dan@example.org\r\nTo: alice@example.org\r\nSubject: short lines\r\n\r\n";
    for (int k = 0; k < 200000; ++k)
        message += "line " + std::to_string(k) + " of the body\r\n";
    return message;
}

// A To header of 50,000 recipients, one to a folded line, 4 MB in all.
std::string LongToMessage()
{
    std::string to = "To:";
    for (int k = 0; k < 50000; ++k)
        to += "\r\n \"Recipient " + std::to_string(k) + ", Department of Examples\" <recipient." + std::to_string(k)
            + "@lists.example.org>,";
    to.pop_back();
    return "From: eve@example.org\r\n" + to + "\r\nSubject: many recipients\r\n\r\nBody.\r\n";
}

// A text part whose one paragraph decodes to that many bytes: quoted-printable
// lines joined by soft line breaks.
std::string ParagraphMessage(size_t bytes)
{
    std::string body;
    std::string line;
    for (size_t written = 0, k = 0; written < bytes; ++k) {
        static const std::string words[] = {"word ", "of ", "a ", "paragraph ", "that ", "goes ", "on ", "and "};
        const std::string& word = words[k % 8];
        if (line.size() + word.size() > 75) {
            body += line + "=\r\n";
            line.clear();
        }
        line += word;
        written += word.size();
    }
    return "From: fay@example.org\r\nTo: alice@example.org\r\nSubject: paragraph\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
        + body + line + "\r\n";
}

// Messages of everyday headers, with subjects and names of many words, a
// tenth of the subjects and some names in encoded words.
std::vector<std::string> EverydayMessages(int count)
{
    static const char* const words[] = {"report", "meeting", "invoice", "budget", "review", "release", "draft",
        "update", "project", "schedule", "customer", "order", "delivery", "kernel", "patch", "build", "merge",
        "thanks", "monday", "friday", "office", "quarter", "memory", "socket"};
    static const char* const names[] = {"Anna Novak", "Boris Berger", "Clara Schmidt", "David Dvorak", "Elena Horvat",
        "Frank Kowalski", "Greta Larsen", "Hugo Moreau", "Irene Rossi", "Jakob Svoboda"};
    uint32_t seed = 12345;
    const auto next = [&seed](uint32_t limit) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % limit;
    };
    std::vector<std::string> messages;
    for (int k = 0; k < count; ++k) {
        std::string subject;
        for (uint32_t word = 0, length = 2 + next(8); word < length; ++word) {
            if (word > 0)
                subject += ' ';
            subject += words[next(24)];
        }
        if (next(10) == 0)
            subject = "=?UTF-8?Q?" + subject + "_=C3=A9?=";
        const std::string name = names[next(10)];
        const std::string recipient = next(7) == 0 ? "=?UTF-8?Q?" + name + "_=C3=A9?=" : "\"" + name + "\"";
        messages.push_back("From: sender." + std::to_string(next(1000)) + "@example.org\r\nTo: " + recipient
            + " <rcpt." + std::to_string(k) + "@example.org>\r\nSubject: " + subject + "\r\nDate: Mon, "
            + std::to_string(1 + next(28)) + " Jan 2024 10:00:00 +0000\r\nMessage-ID: <" + std::to_string(k)
            + "@example.org>\r\n\r\nx\r\n");
    }
    return messages;
}

// The window and its controls, and the measuring of one command.
class TBench {
public:
    explicit TBench(Tfmain& window)
        : FAccounts(window.findChild<QListWidget*>("poplist")), FHeadlist(window.findChild<QTreeWidget*>("headlist")),
          FView(window.findChild<QTextBrowser*>("memo")), FCheck(window.findChild<QAction*>("tCheck")),
          FDownload(window.findChild<QAction*>("mmDownload"))
    {
    }

    QTreeWidget& Headlist() const { return *FHeadlist; }
    QTextBrowser& View() const { return *FView; }

    // The check of the account's mailbox, the view of its first row laid out.
    void Check(int account)
    {
        FAccounts->item(account)->setSelected(true);
        FCheck->trigger();
    }
    void ShowRow(int row) { FHeadlist->setCurrentItem(FHeadlist->topLevelItem(row)); }
    void Download() { FDownload->trigger(); }
    void Sort(int column) { FHeadlist->header()->sectionClicked(column); }

    // Runs the command and prints its seconds, the seconds until the view
    // had laid out its text, and the longest gap between two event-loop
    // passes from its start to then.
    void Measure(const std::string& name, const std::function<void()>& command)
    {
        FGaps.Start();
        const Clock::time_point start = Clock::now();
        command();
        const double seconds = SecondsSince(start);
        const Clock::time_point laidOut = WaitUntilLaidOut(*FView);
        std::printf("%s_seconds=%.3f %s_laid_out_seconds=%.3f %s_longest_gap_ms=%.1f  (load %s)\n", name.c_str(),
            seconds, name.c_str(), std::chrono::duration<double>(laidOut - start).count(), name.c_str(),
            FGaps.LongestMs(), LoadAverages().c_str());
        std::fflush(stdout);
    }

private:
    QListWidget* FAccounts;
    QTreeWidget* FHeadlist;
    QTextBrowser* FView;
    QAction* FCheck;
    QAction* FDownload;
    TEventLoopGaps FGaps;
};

void Expect(bool holds, const char* what)
{
    if (!holds)
        throw std::runtime_error(what);
}

// A case: the messages of its mailbox, and what it measures, given the
// account of that mailbox.
struct TCase {
    const char* Name;
    std::function<std::vector<std::string>()> Messages;
    std::function<void(TBench&, int account)> Run;
};

const std::vector<TCase>& Cases()
{
    static const auto download = [](const std::string& name, const char* last) {
        return [name, last](TBench& bench, int account) {
            bench.Check(account);
            bench.ShowRow(1);
            WaitUntilLaidOut(bench.View());
            bench.Measure(name, [&] { bench.Download(); });
            Expect(bench.View().toPlainText().contains(last), "a downloaded message was not shown");
        };
    };
    static const std::vector<TCase> cases = {
        {"listing", [] { return std::vector<std::string>{LongSubjectMessage()}; },
            [](TBench& bench, int account) {
                bench.Measure("listing", [&] { bench.Check(account); });
                Expect(bench.Headlist().topLevelItemCount() == 1, "the long subject was not listed");
            }},
        {"header_links", [] { return std::vector<std::string>{kShort, HeaderLinksMessage()}; },
            [](TBench& bench, int account) {
                bench.Check(account);
                WaitUntilLaidOut(bench.View());
                bench.Measure("header_links_view", [&] { bench.ShowRow(1); });
                Expect(bench.View().toPlainText().contains("http://a.example/page/49999"),
                    "the header of 50,000 links was not shown");
            }},
        {"to", [] { return std::vector<std::string>{kShort, LongToMessage()}; },
            [](TBench& bench, int account) {
                bench.Measure("to_check", [&] { bench.Check(account); });
                bench.Measure("to_view", [&] { bench.ShowRow(1); });
                Expect(bench.View().toPlainText().contains("recipient.49999@"), "the To header of 4 MB was not shown");
            }},
        {"lines", [] { return std::vector<std::string>{kShort, ShortLinesMessage()}; }, download("lines_download", "line 199999 of the body")},
        {"body_links", [] { return std::vector<std::string>{kShort, BodyLinksMessage()}; }, download("body_links_download", "http://a.example/page/49999")},
        {"paragraph_1mb", [] { return std::vector<std::string>{kShort, ParagraphMessage(1024 * 1024)}; },
            download("paragraph_1mb_download", "paragraph that goes on")},
        {"paragraph_4mb", [] { return std::vector<std::string>{kShort, ParagraphMessage(4 * 1024 * 1024)}; },
            download("paragraph_4mb_download", "paragraph that goes on")},
        {"sort", [] { return EverydayMessages(SortedRows); },
            [](TBench& bench, int account) {
                const Clock::time_point start = Clock::now();
                bench.Check(account);
                std::printf("sort_check_seconds=%.3f rows=%d\n", SecondsSince(start), bench.Headlist().topLevelItemCount());
                Expect(bench.Headlist().topLevelItemCount() == SortedRows, "the large mailbox was not listed");
                bench.Measure("sort_subject", [&] { bench.Sort(SubjectColumn); });
                bench.Measure("sort_recipients", [&] { bench.Sort(RecipientsColumn); });
                bench.Measure("sort_sender", [&] { bench.Sort(SenderColumn); });
                bench.Measure("sort_subject_again", [&] { bench.Sort(SubjectColumn); });
            }},
    };
    return cases;
}

bool Chosen(const TCase& run, const std::vector<std::string>& chosen)
{
    return chosen.empty() || std::find(chosen.begin(), chosen.end(), run.Name) != chosen.end();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", config.path().toLocal8Bit());
    // The cases named, or every case when none is, each with its mailbox.
    const std::vector<std::string> chosen(argv + 1, argv + argc);
    std::vector<const TCase*> cases;
    std::vector<std::unique_ptr<TLoopbackMailbox>> mailboxes;
    for (const TCase& run : Cases()) {
        if (!Chosen(run, chosen))
            continue;
        cases.push_back(&run);
        mailboxes.push_back(std::make_unique<TLoopbackMailbox>(run.Messages()));
    }
    {
        const std::string folder = config.path().toStdString() + "/korvendo";
        std::filesystem::create_directories(folder);
        std::ofstream accounts(folder + "/accounts.dat", std::ios::binary);
        for (size_t k = 0; k < mailboxes.size(); ++k)
            accounts << "box" << k << "@bench\r\n127.0.0.1\r\nann\r\nx\r\n" << mailboxes[k]->Port() << "\r\n";
    }
    TKorvendoApplication application(argc, argv);
    Tfmain window;
    QTimer closer;
    ShowClosingModals(window, closer);
    closer.stop();
    TBench bench(window);

    const auto runAll = [&] {
        for (size_t account = 0; account < cases.size(); ++account)
            cases[account]->Run(bench, static_cast<int>(account));
    };
    std::printf("idle:\n");
    runAll();
    {
        const TBusyCores load;
        std::printf("with %zu of %u cores busy:\n", load.Count(), std::thread::hardware_concurrency());
        runAll();
    }
    window.close();
    return 0;
}
