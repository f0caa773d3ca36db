// The mail checker's main window against a POP3 server, on the offscreen
// platform, as bench/pop3_bench.sh runs it:
//   checker_window_bench check HOST PORT USER PASSWORD
//     the check command, rows filled: "seconds=S messages=M"; then each
//     column's sort and Ctrl+A: "sort0=S ... sort5=S selectall=S"
//   checker_window_bench download HOST PORT USER PASSWORD
//     the check, then the download of message 1 through the window:
//     "seconds=S peak_kb=P", P the program's own peak resident memory
//   checker_window_bench logic HOST PORT USER PASSWORD
//     the logic's own check, without a window: "seconds=S messages=M"
#include "CheckerWindowStart.h"
#include "PeakMemory.h"

#include <QAction>
#include <QHeaderView>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

double SecondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s check|download|logic HOST PORT USER PASSWORD\n", argv[0]);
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
        const double seconds = SecondsOf([&] { messages = CheckMailbox(CreatePOP3(account)); });
        std::printf("seconds=%.6f messages=%d\n", seconds, messages);
        return 0;
    }
    Tfmain window;
    QTimer closer;
    ShowClosingModals(window, closer);

    auto* accounts = window.findChild<QListWidget*>("poplist");
    auto* headlist = window.findChild<QTreeWidget*>("headlist");
    accounts->item(0)->setSelected(true);
    const double check = SecondsOf([&] { window.findChild<QAction*>("tCheck")->trigger(); });
    if (mode == "check") {
        std::printf("seconds=%.6f messages=%d\n", check, headlist->topLevelItemCount());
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
