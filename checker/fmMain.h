// The main window of the mail checker: the accounts pane, the header list of
// the last check, the message view, the progress panel, the error box and
// the layout file.
#pragma once

#include "AccountsFile.h"
#include "RunLock.h"
#include "udm.h"

#include <QElapsedTimer>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QFrame;
class QItemSelection;
class QListWidget;
class QMenu;
class QProgressBar;
class QSplitter;
class QStatusBar;
class QToolBar;
class QTreeWidget;
class TClickLabel;
class THeaderRow;
class TMessageView;

class Tfmain : public QMainWindow {
    Q_OBJECT
public:
    explicit Tfmain(QWidget* parent = nullptr);
    ~Tfmain() override;

    // The index of the row whose message the view shows; -1 for none.
    int CurrentIndex() const;

    void ShowProgress(const QString& text, int64_t maximum);
    void RefreshCommandStates();
    void RefreshMessageCommands(bool downloaded);
    void SizeSubjectColumn();
    void LoadLayout();
    void SaveLayout();

    void LoadAccounts();
    void SaveAccounts();
    TPOP3Rec ReadSelectedAccount();
    void NewAccount();
    void EditSelectedAccount();
    void DeleteAccount();

    void CheckSelectedAccount();
    void headlistColumnClick(int column);
    void Vybratve1Click();

    void ShowMessageHeader(THeaderRow* row);
    void DownloadCurrentMessage();
    void DeleteSelectedMessages();
    bool HasMultipleSelection() const;
    void memoURLClick(const QString& target);
    void SaveAttachmentLink(int partIndex);

    void lHelpClick();
    void About1Click();
    // Shows the message of an exception that ended a command.
    void evException(const std::exception& error);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Marks a command that talks to a server: while one runs, the commands
    // that would start another exchange or touch the header list are off.
    class TNetworkCommand {
    public:
        explicit TNetworkCommand(Tfmain& window);
        ~TNetworkCommand();
        TNetworkCommand(const TNetworkCommand&) = delete;
        TNetworkCommand& operator=(const TNetworkCommand&) = delete;

    private:
        Tfmain& FWindow;
    };

    // What a command acts on, which decides when it is enabled.
    enum class TCommandGroup : uint8_t { Always, Account, Check, Download, Delete };

    void CreateImages();
    void CreateCommands();
    void CreateToolBar();
    void CreateMenus();
    void CreatePopupMenus();
    void CreateControls();
    QSplitter* NewSplitter(Qt::Orientation orientation, QWidget* parent, const char* name);
    QWidget* CreateAccountsPane(QWidget* parent);
    QWidget* CreateHeaderPane(QWidget* parent);
    QWidget* CreateDetailPane(QWidget* parent);
    void CreateStatusBar();
    void CreateProgressPanel();
    QFont BoldFont() const;
    // A width of the designed layout in the header list's font.
    int ScaledWidth(int designed) const;
    // An action that runs the command; a command of a group joins it.
    QAction* NewAction(const char* name, const QString& caption, int image, TCommandGroup group,
        void (Tfmain::*command)());
    std::vector<QAction*>& Commands(TCommandGroup group) { return FCommands[static_cast<size_t>(group)]; }
    void RunCommand(const std::function<void()>& command);
    void ShowError(const QString& text);
    bool Confirm(const QString& question);

    void FormActivate();
    void ApplyCommandStates();
    void ProgressNotified(int64_t workCount);
    void PaintProgress();
    int SelectedAccountIndex() const;
    TAccountsFile& AccountsFile();
    // The selected account with its port converted; its password too when it is to be used.
    TPOP3Rec SelectedAccount(bool passwordNeeded);
    void AddAccountItem(const TPOP3Rec& account);
    void AddAccountItems();
    void headlistSelectItem(const QItemSelection& selected, const QItemSelection& deselected);
    THeaderRow* Row(int index) const;
    THeaderRow* ShownRow() const;
    // A row is shown only while it stands in the list: its removal clears it.
    bool HasShownRow() const { return FShown != nullptr; }
    void ClearHeaderList();
    void FillHeaderList();
    // The places in MessageHeaders of the last check's headers in the order
    // of a sort by the column, made once per check; null when a later sort
    // or check ended its making.
    const std::vector<uint32_t>* SortOrder(int column);
    // Gives the rows the listed headers in that order; the selection, the
    // current row and the shown row follow their headers.
    void PlaceRowsInOrder(const std::vector<uint32_t>& order);
    void RemoveRowOf(const TMessageHeaderRef& header);
    void ShowViewText(TMessageHeader& header);
    // Empties the view, and ends a showing that is still being built.
    void ClearView();
    std::optional<std::string> AskSavePath(const QString& proposedName);

    QList<QIcon> FImages;
    QIcon FAccountImage;
    // The commands of each group but Always, by the group's value.
    std::array<std::vector<QAction*>, 5> FCommands;

    QToolBar* FTool = nullptr;
    QSplitter* FSplitter1 = nullptr;
    QSplitter* FSplitter2 = nullptr;
    QFrame* FPanel1 = nullptr;
    QFrame* FPanel3 = nullptr;
    QListWidget* FPoplist = nullptr;
    QTreeWidget* FHeadlist = nullptr;
    TMessageView* FMemo = nullptr;
    TClickLabel* FDown = nullptr;
    TClickLabel* FDelete = nullptr;
    QLabel* FBarPanel0 = nullptr;
    QFrame* FInf = nullptr;
    QLabel* FInflabel = nullptr;
    QProgressBar* FProgress = nullptr;
    QMenu* FPop3popup = nullptr;
    QMenu* FHeadpopup = nullptr;
    QAction* FCheckAcc = nullptr;
    QAction* FMmCheck = nullptr;
    QAction* FSelectAll = nullptr;

    // Made on first use, as the path may not be known.
    std::optional<TAccountsFile> FAccountsFile;
    std::vector<TAccountEntry> FAccounts;
    TRunLock FRunLock;
    // Another run holds the lock: this window closes again at once, having
    // read and written nothing.
    bool FAnotherRun = false;

    // The bar's position by the notifications, and when it was last shown.
    int FProgressPosition = 1;
    QElapsedTimer FProgressShown;
    QTimer FProgressPaint;

    // The header list's digit width over the designed one.
    double FWidthScale = 1.0;
    THeaderRow* FShown = nullptr;
    // Counts the showings and clearings of the view: a showing whose
    // document is still being built, while events run, ends when a later
    // one starts.
    uint64_t FViewShowings = 0;
    // Counts the sorts and the clearings of the header list: the making of a
    // sort's order, while events run, ends when a later sort or check starts.
    uint64_t FSortings = 0;
    uint64_t FListings = 0;
    std::array<std::optional<std::vector<uint32_t>>, HeaderColumnCount> FSortOrders;
    bool FDownloadAllowed = false;
    bool FDeleteAllowed = false;
    bool FNetworkBusy = false;
    bool FIgnoreSelection = false;
    bool FActivated = false;
    bool FCloseRequested = false;
    // While the error box shows.
    bool FErrorShown = false;
    bool FClosed = false;
};

// The main window while the program runs.
extern Tfmain* fmain;
