// The mail checker's main window against a POP3 server, on the offscreen
// platform, as bench/pop3_bench.sh runs it:
//   checker_window_bench check HOST PORT USER PASSWORD
//     the check command, rows filled: "seconds=S messages=M cpu=C", C the
//     processor time of the process over the check; then each column's sort
//     and Ctrl+A: "sort0=S ... sort5=S selectall=S"
//   checker_window_bench checks HOST PORT USER PASSWORD
//     three checks in a row: "before=R peak1=P peak2=P peak3=P rss1=R
//     rss2=R rss3=R heap1=H heap2=H heap3=H messages=M", what the process
//     holds before the first, the peak of its resident memory during each
//     check, what it holds after it, and what it has taken from the C heap
//     after it, in MiB
//   checker_window_bench download HOST PORT USER PASSWORD
//     the check, then the download of message 1 through the window:
//     "seconds=S peak_kb=P", P the program's own peak resident memory
//   checker_window_bench logic HOST PORT USER PASSWORD
//     the logic's own check, without a window: "seconds=S messages=M cpu=C"
#include "CheckerWindowStart.h"
#include "KorvendoApplication.h"
#include "PeakMemory.h"
#include "ProcessorTime.h"

#include <QAction>
#include <QHeaderView>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <string>

namespace {

double SecondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What the process has taken from the C heap and not given back, in MiB:
// beside the resident memory, it tells the program's own memory from what
// the heap keeps free for later.
double HeapMiB()
{
    const struct mallinfo2 heap = ::mallinfo2();
    return static_cast<double>(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
}

double MiB(long kilobytes)
{
    return static_cast<double>(kilobytes) / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s check|checks|download|logic HOST PORT USER PASSWORD\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", config.path().toLocal8Bit());
    const std::string mode = argv[1];
    {
        const std::string folder = config.path().toStdString() + "/korvendo";
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/accounts.dat", std::ios::binary)
            << argv[4] << "@bench\r\n" << argv[2] << "\r\n" << argv[4] << "\r\n" << argv[5] << "\r\n" << argv[3] << "\r\n";
    }
    TKorvendoApplication application(argc, argv);
    if (mode == "logic") {
        TPOP3Rec account{argv[4], argv[2], argv[4], argv[5], static_cast<int32_t>(std::stoi(argv[3]))};
        int messages = 0;
        const double processorStart = ProcessorSeconds();
        const double seconds = SecondsOf([&] { messages = CheckMailbox(CreatePOP3(account)); });
        std::printf("seconds=%.6f messages=%d cpu=%.6f\n", seconds, messages, ProcessorSeconds() - processorStart);
        return 0;
    }
    Tfmain window;
    QTimer closer;
    ShowClosingModals(window, closer);

    auto* accounts = window.findChild<QListWidget*>("poplist");
    auto* headlist = window.findChild<QTreeWidget*>("headlist");
    accounts->item(0)->setSelected(true);
    auto* checkCommand = window.findChild<QAction*>("tCheck");
    if (mode == "checks") {
        std::string peaks = "before=" + std::to_string(MiB(OwnResidentKilobytes())) + " ", kept, heap;
        for (int check = 1; check <= 3; ++check) {
            ResetOwnPeak();
            checkCommand->trigger();
            peaks += "peak" + std::to_string(check) + "=" + std::to_string(MiB(OwnPeakKilobytes())) + " ";
            kept += "rss" + std::to_string(check) + "=" + std::to_string(MiB(OwnResidentKilobytes())) + " ";
            heap += "heap" + std::to_string(check) + "=" + std::to_string(HeapMiB()) + " ";
        }
        std::printf("%s%s%smessages=%d\n", peaks.c_str(), kept.c_str(), heap.c_str(), headlist->topLevelItemCount());
        closer.stop();
        window.close();
        return 0;
    }
    const double processorStart = ProcessorSeconds();
    const double check = SecondsOf([&] { checkCommand->trigger(); });
    const double processor = ProcessorSeconds() - processorStart;
    if (mode == "check") {
        std::printf("seconds=%.6f messages=%d cpu=%.6f\n", check, headlist->topLevelItemCount(), processor);
        for (int column = 0; column < 6; ++column)
            std::printf("sort%d=%.6f ", column, SecondsOf([&] { headlist->header()->sectionClicked(column); }));
        headlist->setFocus();
        std::printf("selectall=%.6f\n", SecondsOf([&] { window.findChild<QAction*>("Vybratve1")->trigger(); }));
    } else {
        const double download = SecondsOf([&] { window.findChild<QAction*>("mmDownload")->trigger(); });
        std::printf("seconds=%.6f peak_kb=%ld\n", download, OwnPeakKilobytes());
    }
    closer.stop();
    window.close();
    return 0;
}
