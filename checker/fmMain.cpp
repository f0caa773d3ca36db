#include "fmMain.h"

#include "AccountImage.h"
#include "ClickLabel.h"
#include "DialogOwner.h"
#include "DisplayText.h"
#include "EventPump.h"
#include "HeaderRow.h"
#include "LayoutFile.h"
#include "MessageView.h"
#include "ShellLink.h"
#include "StatusPanel.h"
#include "TileImage.h"
#include "ViewDocument.h"
#include "fmAbout.h"
#include "fmEdit.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

Tfmain* fmain = nullptr;

namespace {

// The window's own texts, in one place.
namespace Text {
const QString Caption = QStringLiteral("e-Mail, kontrola POP3 serveru.");
const QString AccountsTitle = QStringLiteral("E-Mail účty");
const QString DetailTitle = QStringLiteral("   Detail");
const QString Download = QStringLiteral("Stáhni zprávu");
const QString DownloadLabelHint = QStringLiteral("Bezpečné stažení zprávy.\nNepokouší se spouštět žádnou\npřílohu.");
const QString DeleteMessages = QStringLiteral("Vymaž zprávu/zprávy");
const QString DeleteMessagesHint = QStringLiteral("Vymaže zprávu přímo na serveru.");
const QString NewAccountHint = QStringLiteral("Nový účet");
const QString EditAccountHint = QStringLiteral("Vlastnosti účtu");
const QString DeleteAccountHint = QStringLiteral("Smaž účet");
const QString DownloadHint = QStringLiteral("Stažení zprávy");
const QString DeleteMessageHint = QStringLiteral("Výmaž zprávu");
const QString Help = QStringLiteral("Nápověda");
const QString AboutHint = QStringLiteral("O programu...");
const QString AccountsMenu = QStringLiteral("Účty");
const QString NewAccountItem = QStringLiteral("Nový  účet");
const QString DeleteAccount = QStringLiteral("Vymaž účet");
const QString Properties = QStringLiteral("Vlastnosti");
const QString Exit = QStringLiteral("Konec");
const QString MessagesMenu = QStringLiteral("Zprávy");
const QString DeleteMessage = QStringLiteral("Vymaž zprávu");
const QString HelpMenu = QStringLiteral("Pomoc");
const QString About = QStringLiteral("O programu ...");
const QString SelectAll = QStringLiteral("Vybrat vše");
const QString StatusFixed = QStringLiteral("Kontrola a manipulace s e-mailovými zprávami na straně POP3 serveru");
const QString ProgressDesigned = QStringLiteral("Probíhá kontrola zpráv...");
const QString Check = QStringLiteral("Kontrola zpráv");
const QString CheckFor = QStringLiteral("Kontrola zpráv   (");
const QString Checking = QStringLiteral("Kontrola zpráv ");
const QString Downloading = QStringLiteral("Stahuji zprávu...");
const QString NewAccountCaption = QStringLiteral("Nový e-mail účet");
const QString EditAccountCaption = QStringLiteral("Edit e-mail účet");
const QString DeleteAccountQuestion = QStringLiteral("Vymazat účet, opravdu?");
const QString DeleteMessagesQuestion = QStringLiteral("Vymazat vybrané zprávy, opravdu?");
const QString DeleteMessageQuestion = QStringLiteral("Vymazat vybranou zprávu, opravdu?");
const QString AlreadyRunning = QStringLiteral("Korvendo už pro tohoto uživatele běží. Toto okno se zavře, aby si "
                                              "dvě okna navzájem nepřepisovala účty.");
const QString ReadWithoutKey = QStringLiteral(" Účty se načetly bez něj: chráněná hesla nelze v tomto běhu přečíst "
                                              "a žádné heslo nelze uložit.");
// %1 is the number of seconds the close waits at most.
const QString ClosingWaits = QStringLiteral("Okno se zavře, až skončí výměna se serverem, aby zprávy označené "
                                            "k vymazání nezůstaly na serveru (nejvýše %1 s)...");
// %1 is the help file's path.
const QString NoHelpFile = QStringLiteral("Soubor nápovědy %1 nelze najít.");
const QString ErrorCaption = QStringLiteral("Error");
const QString WarningCaption = QStringLiteral("Warning");
} // namespace Text

// The progress bar is painted at most once in each interval of the pump.
constexpr qint64 ProgressPaintInterval = ProcessingInterval.count();

// The columns' widths are in pixels of a font whose digits are 6 pixels
// wide; the list scales them to its own font (Tfmain::ScaledWidth).
constexpr double DesignedDigitWidth = 6.0;
// The subject column's width in a narrow list.
constexpr int SubjectMinimumWidth = 188;

template <class Cleanup>
class TFinally {
public:
    explicit TFinally(Cleanup cleanup) : FCleanup(std::move(cleanup)) {}
    ~TFinally() { FCleanup(); }
    TFinally(const TFinally&) = delete;
    TFinally& operator=(const TFinally&) = delete;

private:
    Cleanup FCleanup;
};

QString ExceptionText(const std::exception& error)
{
    // Server replies end with their line end; the box shows the text alone.
    return DisplayText(error.what()).trimmed();
}

} // namespace

Tfmain::TNetworkCommand::TNetworkCommand(Tfmain& window) : FWindow(window)
{
    FWindow.FNetworkBusy = true;
    FWindow.ApplyCommandStates();
}

Tfmain::TNetworkCommand::~TNetworkCommand()
{
    FWindow.FNetworkBusy = false;
    FWindow.ApplyCommandStates();
    // A close asked for during the command is carried out once it has unwound.
    if (FWindow.FCloseRequested)
        QMetaObject::invokeMethod(&FWindow, &QWidget::close, Qt::QueuedConnection);
}

Tfmain::Tfmain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("fmain");
    setWindowTitle(Text::Caption);
    setGeometry(213, 144, 599, 516);
    QFont windowFont = font();
    windowFont.setPixelSize(11);
    setFont(windowFont);
    CreateImages();
    CreateControls();
    CreateCommands();
    SetNotifyWindow(this);
    SetShellOpener([](const QUrl& link) { QDesktopServices::openUrl(link); });
    // The help has no contexts on this platform: every context opens the help file.
    SetApplicationHelp([this](int) { RunCommand([this] { lHelpClick(); }); });
    RunCommand([this] { LoadAccounts(); });
    if (FAnotherRun) {
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    // Read whatever became of the accounts, so that the layout saved at close is the user's.
    RunCommand([this] { LoadLayout(); });
}

Tfmain::~Tfmain()
{
    SetNotifyWindow(nullptr);
    if (fmain == this)
        fmain = nullptr;
}

void Tfmain::CreateImages()
{
    FAccountImage = QIcon(DrawAccountImage(QColor(40, 60, 120), QColor(250, 240, 200)));
    FImages = {
        DrawImage(16, QColor(200, 150, 30), QStringLiteral("E")),  // 0 account properties
        DrawImage(16, QColor(40, 150, 60), QStringLiteral("+")),   // 1 new account
        DrawImage(16, QColor(190, 50, 40), QStringLiteral("×")),   // 2 delete account
        DrawImage(16, QColor(40, 90, 180), QStringLiteral("✓")),   // 3 check
        DrawImage(16, QColor(30, 130, 160), QStringLiteral("↓")),  // 4 download
        DrawImage(16, QColor(160, 40, 90), QStringLiteral("−")),   // 5 delete message
        DrawImage(16, QColor(128, 128, 128), QString()),           // 6 not used
        DrawImage(16, QColor(70, 70, 160), QStringLiteral("i")),   // 7 about
        DrawImage(16, QColor(90, 60, 150), QStringLiteral("?")),   // 8 help
    };
}

QAction* Tfmain::NewAction(const char* name, const QString& caption, int image, TCommandGroup group,
    void (Tfmain::*command)())
{
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    action->setIcon(FImages[image]);
    action->setProperty("ImageIndex", image);
    connect(action, &QAction::triggered, this, [this, command] { RunCommand([this, command] { (this->*command)(); }); });
    if (group != TCommandGroup::Always)
        Commands(group).push_back(action);
    return action;
}

void Tfmain::CreateCommands()
{
    CreateToolBar();
    CreateMenus();
    CreatePopupMenus();
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this, [this] { RunCommand([this] { lHelpClick(); }); });
}

void Tfmain::CreateToolBar()
{
    FTool = Named(new QToolBar(this), "tool");
    FTool->setFixedHeight(29);
    FTool->setMovable(false);
    FTool->setIconSize(QSize(16, 16));
    FTool->setStyleSheet(QStringLiteral("QToolBar { background: silver; }"));
    addToolBar(Qt::TopToolBarArea, FTool);
    auto tool = [this](const char* name, const QString& hint, int image, TCommandGroup group, void (Tfmain::*command)()) {
        QAction* action = NewAction(name, hint, image, group, command);
        action->setToolTip(hint);
        FTool->addAction(action);
        return action;
    };
    tool("tNew", Text::NewAccountHint, 1, TCommandGroup::Always, &Tfmain::NewAccount);
    tool("tEdit", Text::EditAccountHint, 0, TCommandGroup::Account, &Tfmain::EditSelectedAccount);
    tool("tDel", Text::DeleteAccountHint, 2, TCommandGroup::Account, &Tfmain::DeleteAccount);
    FTool->addSeparator();
    tool("tCheck", Text::Check, 3, TCommandGroup::Check, &Tfmain::CheckSelectedAccount);
    FTool->addSeparator();
    tool("tDownload", Text::DownloadHint, 4, TCommandGroup::Download, &Tfmain::DownloadCurrentMessage)->setEnabled(false);
    tool("tDelete", Text::DeleteMessageHint, 5, TCommandGroup::Delete, &Tfmain::DeleteSelectedMessages)->setEnabled(false);
    FTool->addSeparator();
    tool("lHelp", Text::Help, 8, TCommandGroup::Always, &Tfmain::lHelpClick);
    tool("tAbout", Text::AboutHint, 7, TCommandGroup::Always, &Tfmain::About1Click);
}

void Tfmain::CreateMenus()
{
    auto* mm = Named(new QMenuBar(this), "mm");
    setMenuBar(mm);
    QMenu* accounts = mm->addMenu(Text::AccountsMenu);
    accounts->addAction(NewAction("mNew", Text::NewAccountItem, 1, TCommandGroup::Always, &Tfmain::NewAccount));
    accounts->addAction(NewAction("mDelete", Text::DeleteAccount, 2, TCommandGroup::Account, &Tfmain::DeleteAccount));
    accounts->addAction(NewAction("mEdit", Text::Properties, 0, TCommandGroup::Account, &Tfmain::EditSelectedAccount));
    accounts->addSeparator();
    auto* exit = Named(new QAction(Text::Exit, this), "Exit1");
    connect(exit, &QAction::triggered, this, &QWidget::close);
    accounts->addAction(exit);

    QMenu* messages = mm->addMenu(Text::MessagesMenu);
    FMmCheck = NewAction("mmCheck", Text::Check, 3, TCommandGroup::Check, &Tfmain::CheckSelectedAccount);
    messages->addAction(FMmCheck);
    messages->addSeparator();
    messages->addAction(
        NewAction("mmDownload", Text::Download, 4, TCommandGroup::Download, &Tfmain::DownloadCurrentMessage));
    messages->addAction(NewAction("mmDel", Text::DeleteMessage, 5, TCommandGroup::Delete, &Tfmain::DeleteSelectedMessages));

    QMenu* help = mm->addMenu(Text::HelpMenu);
    help->addAction(NewAction("Npovda1", Text::Help, 8, TCommandGroup::Always, &Tfmain::lHelpClick));
    help->addAction(NewAction("About1", Text::About, 7, TCommandGroup::Always, &Tfmain::About1Click));
}

void Tfmain::CreatePopupMenus()
{
    FPop3popup = Named(new QMenu(this), "pop3popup");
    FCheckAcc = NewAction("CheckAcc", Text::Check, 3, TCommandGroup::Check, &Tfmain::CheckSelectedAccount);
    FPop3popup->addAction(FCheckAcc);
    FPop3popup->addSeparator();
    FPop3popup->addAction(NewAction("NewAcc", Text::NewAccountHint, 1, TCommandGroup::Always, &Tfmain::NewAccount));
    FPop3popup->addAction(NewAction("DelAcc", Text::DeleteAccount, 2, TCommandGroup::Account, &Tfmain::DeleteAccount));
    FPop3popup->addSeparator();
    FPop3popup->addAction(
        NewAction("EditAcc", Text::Properties, 0, TCommandGroup::Account, &Tfmain::EditSelectedAccount));

    FHeadpopup = Named(new QMenu(this), "headpopup");
    FHeadpopup->addAction(
        NewAction("mDownload", Text::Download, 4, TCommandGroup::Download, &Tfmain::DownloadCurrentMessage));
    FHeadpopup->addAction(NewAction("mDel", Text::DeleteMessage, 5, TCommandGroup::Delete, &Tfmain::DeleteSelectedMessages));
    FHeadpopup->addSeparator();
    FSelectAll = Named(new QAction(Text::SelectAll, this), "Vybratve1");
    FSelectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    // The shortcut belongs to the header list: Ctrl+A elsewhere keeps its own meaning.
    FSelectAll->setShortcutContext(Qt::WidgetShortcut);
    connect(FSelectAll, &QAction::triggered, this, [this] { RunCommand([this] { Vybratve1Click(); }); });
    FHeadpopup->addAction(FSelectAll);
    FHeadlist->addAction(FSelectAll);

    for (QMenu* popup : {FPop3popup, FHeadpopup})
        connect(popup, &QMenu::aboutToShow, this, [this] { RunCommand([this] { RefreshCommandStates(); }); });
    FPoplist->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FPoplist, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& at) { FPop3popup->popup(FPoplist->viewport()->mapToGlobal(at)); });
    FHeadlist->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FHeadlist, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& at) { FHeadpopup->popup(FHeadlist->viewport()->mapToGlobal(at)); });
}

// The accounts pane on the left, the message area of the header list above
// the view on the right, each pane in a splitter; below them the status bar,
// and over them the progress panel.
void Tfmain::CreateControls()
{
    auto* client = new QWidget(this);
    setCentralWidget(client);
    auto* clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);

    FSplitter1 = NewSplitter(Qt::Horizontal, client, "Splitter1");
    clientLayout->addWidget(FSplitter1);
    FSplitter1->addWidget(CreateAccountsPane(FSplitter1));
    auto* panel2 = Named(new QFrame(FSplitter1), "Panel2");
    panel2->setFrameStyle(QFrame::Box | QFrame::Plain);
    auto* messageLayout = new QVBoxLayout(panel2);
    messageLayout->setContentsMargins(1, 1, 1, 1);
    FSplitter2 = NewSplitter(Qt::Vertical, panel2, "Splitter2");
    FSplitter2->setHandleWidth(5);
    messageLayout->addWidget(FSplitter2);
    FSplitter1->addWidget(panel2);
    FSplitter1->setStretchFactor(0, 0);
    FSplitter1->setStretchFactor(1, 1);

    FSplitter2->addWidget(CreateHeaderPane(FSplitter2));
    FSplitter2->addWidget(CreateDetailPane(FSplitter2));
    FSplitter2->setStretchFactor(0, 0);
    FSplitter2->setStretchFactor(1, 1);

    CreateStatusBar();
    CreateProgressPanel();
}

QSplitter* Tfmain::NewSplitter(Qt::Orientation orientation, QWidget* parent, const char* name)
{
    auto* splitter = Named(new QSplitter(orientation, parent), name);
    splitter->setOpaqueResize(true);
    splitter->setChildrenCollapsible(false);
    splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background: aqua; }"));
    return splitter;
}

QWidget* Tfmain::CreateAccountsPane(QWidget* parent)
{
    FPanel1 = Named(new QFrame(parent), "Panel1");
    FPanel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* accountsLayout = new QVBoxLayout(FPanel1);
    accountsLayout->setContentsMargins(1, 1, 1, 1);
    accountsLayout->setSpacing(0);
    auto* panel5 = Named(new QLabel(Text::AccountsTitle, FPanel1), "Panel5");
    panel5->setFixedHeight(16);
    panel5->setAlignment(Qt::AlignCenter);
    accountsLayout->addWidget(panel5);
    FPoplist = Named(new QListWidget(FPanel1), "poplist");
    FPoplist->setViewMode(QListView::IconMode);
    FPoplist->setIconSize(QSize(32, 32));
    FPoplist->setResizeMode(QListView::Adjust);
    FPoplist->setMovement(QListView::Static);
    FPoplist->setWordWrap(true);
    FPoplist->setSelectionMode(QAbstractItemView::SingleSelection);
    FPoplist->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FPoplist->setFrameShape(QFrame::NoFrame);
    FPoplist->installEventFilter(this);
    accountsLayout->addWidget(FPoplist);
    connect(FPoplist, &QListWidget::itemSelectionChanged, this, [this] { RunCommand([this] { RefreshCommandStates(); }); });
    connect(FPoplist, &QListWidget::itemDoubleClicked, this, [this] { RunCommand([this] { EditSelectedAccount(); }); });
    return FPanel1;
}

QWidget* Tfmain::CreateHeaderPane(QWidget* parent)
{
    FPanel3 = Named(new QFrame(parent), "Panel3");
    auto* headerLayout = new QVBoxLayout(FPanel3);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    FHeadlist = Named(new QTreeWidget(FPanel3), "headlist");
    // The window's font; the platform gives item views a font of their own.
    FHeadlist->setFont(font());
    FHeadlist->setRootIsDecorated(false);
    FHeadlist->setUniformRowHeights(true);
    FHeadlist->setAllColumnsShowFocus(true);
    FHeadlist->setSelectionBehavior(QAbstractItemView::SelectRows);
    FHeadlist->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FHeadlist->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FHeadlist->setFrameShape(QFrame::NoFrame);
    // Grid lines; a selected row keeps the palette's selection colours.
    FHeadlist->setStyleSheet(QStringLiteral("QTreeView::item { border: 1px solid #d8d8d8; }"
                                            "QTreeView::item:selected { background: palette(highlight);"
                                            " color: palette(highlighted-text); }"));
    FHeadlist->setColumnCount(HeaderColumnCount);
    QStringList captions;
    for (const THeaderListColumn& column : HeaderColumns)
        captions << QString::fromUtf8(column.Caption);
    FHeadlist->setHeaderLabels(captions);
    QHeaderView* header = FHeadlist->header();
    header->setStretchLastSection(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    header->setMinimumSectionSize(1);
    // Dates, sizes and ids are mostly digits: the widths grow with the width
    // of this font's digits, so that a full date and time fit.
    FWidthScale = QFontMetricsF(FHeadlist->font()).horizontalAdvance(u'0') / DesignedDigitWidth;
    for (const THeaderListColumn& column : HeaderColumns) {
        header->resizeSection(column.Column, ScaledWidth(column.Width));
        FHeadlist->headerItem()->setTextAlignment(column.Column, column.Alignment);
    }
    connect(header, &QHeaderView::sectionResized, this, [this, header](int column, int, int width) {
        if (column >= HeaderColumnCount)
            return;
        const int least = ScaledWidth(HeaderColumns[static_cast<size_t>(column)].MinimumWidth);
        if (width < least)
            header->resizeSection(column, least);
    });
    connect(header, &QHeaderView::sectionClicked, this,
        [this](int column) { RunCommand([this, column] { headlistColumnClick(column); }); });
    connect(FHeadlist->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this](const QItemSelection& selected, const QItemSelection& deselected) {
            RunCommand([&] { headlistSelectItem(selected, deselected); });
        });
    FHeadlist->installEventFilter(this);
    headerLayout->addWidget(FHeadlist);
    return FPanel3;
}

QWidget* Tfmain::CreateDetailPane(QWidget* parent)
{
    auto* panel4 = Named(new QFrame(parent), "Panel4");
    panel4->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* detailLayout = new QVBoxLayout(panel4);
    detailLayout->setContentsMargins(1, 1, 1, 1);
    detailLayout->setSpacing(0);
    auto* panel6 = Named(new QFrame(panel4), "Panel6");
    panel6->setFixedHeight(18);
    auto* panel6Caption = new QLabel(Text::DetailTitle, panel6);
    panel6Caption->setFont(BoldFont());
    panel6Caption->move(0, 1);
    auto label = [panel6](const char* name, const QString& caption, const QString& hint, int left) {
        auto* link = Named(new TClickLabel(caption, panel6), name);
        link->setToolTip(hint);
        link->setCursor(Qt::PointingHandCursor);
        QFont underlined = link->font();
        underlined.setUnderline(true);
        link->setFont(underlined);
        link->move(left, 1);
        return link;
    };
    FDown = label("lDown", Text::Download, Text::DownloadLabelHint, 96);
    // Where this platform's font makes the first caption wider, the second moves along.
    FDown->adjustSize();
    FDelete = label("lDelete", Text::DeleteMessages, Text::DeleteMessagesHint, std::max(176, 96 + FDown->width() + 6));
    connect(FDown, &TClickLabel::clicked, this, [this] { RunCommand([this] { DownloadCurrentMessage(); }); });
    connect(FDelete, &TClickLabel::clicked, this, [this] { RunCommand([this] { DeleteSelectedMessages(); }); });
    detailLayout->addWidget(panel6);
    FMemo = new TMessageView(panel4);
    QFont memoFont(QStringLiteral("Arial"));
    memoFont.setPixelSize(11);
    // A fast path for long messages: the view lays out a text of a megabyte
    // in half the time without the kerning and ligatures that Latin text
    // does not need; scripts that need shaping keep it.
    memoFont.setStyleStrategy(QFont::PreferNoShaping);
    FMemo->document()->setDefaultFont(memoFont);
    connect(FMemo, &TMessageView::linkClicked, this,
        [this](const QString& target) { RunCommand([this, target] { memoURLClick(target); }); });
    detailLayout->addWidget(FMemo);
    return panel4;
}

void Tfmain::CreateStatusBar()
{
    auto* bar = Named(new QStatusBar(this), "bar");
    setStatusBar(bar);
    FBarPanel0 = Named(new TStatusPanel(bar), "barPanel0");
    FBarPanel0->setFixedWidth(188);
    FBarPanel0->setAlignment(Qt::AlignCenter);
    bar->addWidget(FBarPanel0);
    auto* barPanel1 = Named(new TStatusPanel(Text::StatusFixed, bar), "barPanel1");
    barPanel1->setAlignment(Qt::AlignCenter);
    // The fixed text may not fit; it must not widen the window.
    barPanel1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(barPanel1, 1);
}

void Tfmain::CreateProgressPanel()
{
    FInf = Named(new QFrame(this), "inf");
    FInf->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    FInf->setAutoFillBackground(true);
    FInf->resize(362, 49);
    FInflabel = Named(new QLabel(Text::ProgressDesigned, FInf), "inflabel");
    FInflabel->setFont(BoldFont());
    FInflabel->move(16, 8);
    FInflabel->resize(340, 16);
    FProgress = Named(new QProgressBar(FInf), "progress");
    FProgress->setGeometry(7, 25, 348, 16);
    FProgress->setRange(1, 8);
    FProgress->setValue(1);
    FProgress->setTextVisible(false);
    FInf->hide();
    FProgressPaint.setSingleShot(true);
    connect(&FProgressPaint, &QTimer::timeout, this, &Tfmain::PaintProgress);
}

QFont Tfmain::BoldFont() const
{
    QFont bold = font();
    bold.setBold(true);
    return bold;
}

void Tfmain::RunCommand(const std::function<void()>& command)
{
    try {
        command();
    } catch (const std::exception& error) {
        evException(error);
    }
}

void Tfmain::evException(const std::exception& error)
{
    // The user's close ended the command; the window closes, with nothing to report.
    if (FCloseRequested && dynamic_cast<const EUserAbort*>(&error))
        return;
    ShowError(ExceptionText(error));
}

void Tfmain::ShowError(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, Text::ErrorCaption, text, QMessageBox::Cancel, this);
    box.setObjectName("ErrorBox");
    box.move(frameGeometry().topLeft() + QPoint(50, 50));
    // A close that comes while the box shows (that of a command which ended
    // with this error) waits until it is read.
    const bool outer = !std::exchange(FErrorShown, true);
    box.exec();
    if (!outer)
        return;
    FErrorShown = false;
    if (FCloseRequested && !FNetworkBusy)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

bool Tfmain::Confirm(const QString& question)
{
    QMessageBox box(QMessageBox::Warning, Text::WarningCaption, question, QMessageBox::Yes | QMessageBox::No, this);
    return box.exec() == QMessageBox::Yes;
}

void Tfmain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (FActivated || FAnotherRun)
        return;
    FActivated = true;
    // Once, when the window first shows, after the show has been painted.
    QMetaObject::invokeMethod(this, [this] { RunCommand([this] { FormActivate(); }); }, Qt::QueuedConnection);
}

void Tfmain::FormActivate()
{
    RefreshCommandStates();
    SizeSubjectColumn();
    ShowAbout();
}

void Tfmain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    FInf->move(8, menuBar()->height() + 54);
    SizeSubjectColumn();
}

int Tfmain::ScaledWidth(int designed) const
{
    return static_cast<int>(std::lround(designed * FWidthScale));
}

// The subject takes the room the other columns leave, so that the list
// shows every column without scrolling sideways when it is wide enough; the
// room of a vertical scroll bar stays free for a list that grows one.
void Tfmain::SizeSubjectColumn()
{
    QHeaderView* header = FHeadlist->header();
    int room = FHeadlist->width() - 2 * FHeadlist->frameWidth()
        - FHeadlist->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FHeadlist);
    for (int column = 0; column < HeaderColumnCount; ++column) {
        if (column != SubjectColumn)
            room -= header->sectionSize(column);
    }
    header->resizeSection(SubjectColumn, std::max(room, ScaledWidth(SubjectMinimumWidth)));
}

void Tfmain::closeEvent(QCloseEvent* event)
{
    // A window of a second run leaves the other run's files alone.
    if (FClosed || FAnotherRun) {
        event->accept();
        return;
    }
    if (FNetworkBusy) {
        // The command waiting on the server stops at its next wait and
        // unwinds; the window closes after it. An exchange it must not cut
        // is waited for, and the status line says so.
        FCloseRequested = true;
        RequestAbort();
        if (AbortHeldBack())
            statusBar()->showMessage(Text::ClosingWaits.arg(AbortWaitLeft().count()));
        event->ignore();
        return;
    }
    if (FErrorShown) {
        // Carried out once the box is closed (ShowError).
        FCloseRequested = true;
        event->ignore();
        return;
    }
    RunCommand([this] { SaveLayout(); });
    {
        // Sessions still open get their QUIT even after a command was stopped for the close.
        ResetAbort();
        TNetworkCommand closing(*this);
        RunCommand([] { EndOpenSessions(); });
    }
    FClosed = true;
    event->accept();
}

void Tfmain::LoadLayout()
{
    const TLayout layout = ReadLayoutFile(LayoutFilePath());
    move(layout.Left, layout.Top);
    resize(layout.Width, layout.Height);
    FSplitter1->setSizes({layout.Vertical, std::max(layout.Width - layout.Vertical - FSplitter1->handleWidth(), 1)});
    FSplitter2->setSizes({layout.Horizontal, std::max(layout.Height - layout.Horizontal, 1)});
}

void Tfmain::SaveLayout()
{
    WriteLayoutFile(LayoutFilePath(), {y(), x(), height(), width(), FPanel1->width(), FPanel3->height()});
}

void Tfmain::ShowProgress(const QString& text, int64_t maximum)
{
    FInflabel->setText(text);
    FInf->setVisible(!text.isEmpty());
    FInf->raise();
    FProgressPosition = 1;
    // The bar runs from 1; a listed size of 0 or -1 gives a bar of one step.
    FProgress->setMaximum(static_cast<int>(std::clamp<int64_t>(maximum, 1, INT_MAX)));
    PaintProgress();
    ProcessPendingEvents();
}

bool Tfmain::event(QEvent* event)
{
    if (event->type() == WM_POP3NOTIFY) {
        ProgressNotified(static_cast<TPop3NotifyEvent*>(event)->WorkCount);
        return true;
    }
    return QMainWindow::event(event);
}

void Tfmain::ProgressNotified(int64_t workCount)
{
    const int maximum = FProgress->maximum();
    if (workCount <= maximum)
        FProgressPosition = static_cast<int>(std::max<int64_t>(workCount, FProgress->minimum()));
    else if (FProgressPosition < maximum)
        ++FProgressPosition;
    else
        FProgressPosition = FProgress->minimum();
    // The bar repaints at once on every change of its value; during a long
    // listing that would be thousands of paints, so it is shown at most
    // every 30 ms, and the last position always arrives.
    if (FProgressShown.isValid() && FProgressShown.elapsed() < ProgressPaintInterval) {
        if (!FProgressPaint.isActive())
            FProgressPaint.start(static_cast<int>(ProgressPaintInterval - FProgressShown.elapsed()));
        return;
    }
    PaintProgress();
}

void Tfmain::PaintProgress()
{
    FProgressPaint.stop();
    FProgress->setValue(FProgressPosition);
    FProgressShown.start();
}

int Tfmain::SelectedAccountIndex() const
{
    const auto selected = FPoplist->selectedItems();
    return selected.isEmpty() ? -1 : FPoplist->row(selected.front());
}

void Tfmain::RefreshCommandStates()
{
    if (!HasShownRow())
        FDownloadAllowed = false;
    FDeleteAllowed = HasShownRow();
    ApplyCommandStates();
}

void Tfmain::RefreshMessageCommands(bool downloaded)
{
    FDownloadAllowed = !downloaded;
    FDeleteAllowed = HasShownRow();
    ApplyCommandStates();
}

// The one place that turns the command states into enabled controls.
void Tfmain::ApplyCommandStates()
{
    const int account = SelectedAccountIndex();
    for (QAction* command : Commands(TCommandGroup::Account))
        command->setEnabled(account >= 0);
    for (QAction* command : Commands(TCommandGroup::Check))
        command->setEnabled(account >= 0 && !FNetworkBusy);
    for (QAction* command : Commands(TCommandGroup::Download))
        command->setEnabled(FDownloadAllowed && !FNetworkBusy);
    FDown->setEnabled(FDownloadAllowed && !FNetworkBusy);
    for (QAction* command : Commands(TCommandGroup::Delete))
        command->setEnabled(FDeleteAllowed && !FNetworkBusy);
    FDelete->setEnabled(FDeleteAllowed && !FNetworkBusy);
    FSelectAll->setEnabled(!FNetworkBusy);
    FHeadlist->setEnabled(!FNetworkBusy);
    const QString caption = account >= 0 ? Text::CheckFor + FPoplist->item(account)->text() + u')' : Text::Check;
    FCheckAcc->setText(caption);
    FMmCheck->setText(caption);
}

void Tfmain::About1Click()
{
    ShowAbout();
}

void Tfmain::lHelpClick()
{
    const std::string path = AppFilePath("Korvendo.hlp");
    if (!QFileInfo::exists(QString::fromStdString(path)))
        throw Exception(Text::NoHelpFile.arg(QString::fromStdString(path)).toStdString());
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

bool Tfmain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QMainWindow::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == FPoplist) {
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            RunCommand([this] { EditSelectedAccount(); });
            return true;
        }
        if (key == Qt::Key_Insert) {
            RunCommand([this] { NewAccount(); });
            return true;
        }
        if (key == Qt::Key_Delete) {
            RunCommand([this] { DeleteAccount(); });
            return true;
        }
    } else if (watched == FHeadlist && key == Qt::Key_Delete) {
        RunCommand([this] { DeleteSelectedMessages(); });
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Accounts

void Tfmain::AddAccountItem(const TPOP3Rec& account)
{
    new QListWidgetItem(FAccountImage, DisplayText(account.Address), FPoplist);
}

TAccountsFile& Tfmain::AccountsFile()
{
    if (!FAccountsFile)
        FAccountsFile.emplace(AccountsFilePath());
    return *FAccountsFile;
}

void Tfmain::AddAccountItems()
{
    for (const auto& entry : FAccounts)
        AddAccountItem(entry.Account);
}

void Tfmain::LoadAccounts()
{
    FPoplist->clear();
    FAccounts.clear();
    if (!FRunLock.TryTake(RunLockPath())) {
        FAnotherRun = true;
        throw Exception(Text::AlreadyRunning.toStdString());
    }
    // A key that cannot be had keeps the file as it is: it is read without
    // the key, and a change that needs the key is refused.
    std::optional<EPasswordKeyFailure> keyFailure;
    std::optional<TPasswordProtection> protection;
    try {
        protection = TPasswordProtection::ForCurrentUser();
    } catch (const EPasswordKeyFailure& failure) {
        protection = TPasswordProtection::WithoutKey(failure.Reason());
        keyFailure = failure;
    }
    try {
        AccountsFile().Read(FAccounts, *protection);
    } catch (...) {
        // The accounts read before the failure stay in the list.
        AddAccountItems();
        throw;
    }
    AddAccountItems();
    if (keyFailure)
        throw Exception(keyFailure->Message() + Text::ReadWithoutKey.toStdString());
}

void Tfmain::SaveAccounts()
{
    AccountsFile().Write(FAccounts);
}

TPOP3Rec Tfmain::SelectedAccount(bool passwordNeeded)
{
    const TAccountEntry& entry = FAccounts.at(static_cast<size_t>(SelectedAccountIndex()));
    TPOP3Rec account = entry.Account;
    if (passwordNeeded) {
        account = AccountToUse(entry);
    } else {
        account.Port = StrToInt(entry.PortLine);
    }
    FBarPanel0->setText(DisplayText(account.Address));
    return account;
}

TPOP3Rec Tfmain::ReadSelectedAccount()
{
    return SelectedAccount(true);
}

void Tfmain::NewAccount()
{
    TPOP3Rec account;
    account.Port = 110;
    if (EditAccount(account, Text::NewAccountCaption) == QDialog::Rejected)
        return;
    FAccounts.push_back(EntryFromAccount(account));
    AddAccountItem(account);
    SaveAccounts();
}

void Tfmain::EditSelectedAccount()
{
    const int index = SelectedAccountIndex();
    if (index < 0)
        return;
    // An account whose password cannot be read is edited all the same: that
    // is where the user enters it again.
    TPOP3Rec account = SelectedAccount(false);
    if (EditAccount(account, Text::EditAccountCaption) == QDialog::Rejected)
        return;
    TAccountEntry& entry = FAccounts[static_cast<size_t>(index)];
    entry = EditedEntry(entry, account);
    FPoplist->item(index)->setText(DisplayText(account.Address));
    SaveAccounts();
}

void Tfmain::DeleteAccount()
{
    const int index = SelectedAccountIndex();
    if (index < 0 || !Confirm(Text::DeleteAccountQuestion))
        return;
    delete FPoplist->takeItem(index);
    // The list would make the next account the current and selected one, and
    // a second Delete would then remove an account the user never chose.
    FPoplist->setCurrentItem(nullptr);
    FAccounts.erase(FAccounts.begin() + index);
    SaveAccounts();
}

// Check and header list

THeaderRow* Tfmain::Row(int index) const
{
    return static_cast<THeaderRow*>(FHeadlist->topLevelItem(index));
}

THeaderRow* Tfmain::ShownRow() const
{
    return FShown;
}

int Tfmain::CurrentIndex() const
{
    return FShown ? FHeadlist->indexOfTopLevelItem(FShown) : -1;
}

void Tfmain::ClearHeaderList()
{
    const QSignalBlocker quiet(FHeadlist->selectionModel());
    FShown = nullptr;
    FHeadlist->clear();
    ++FListings;
    FSortOrders = {};
    ClearView();
}

void Tfmain::CheckSelectedAccount()
{
    if (SelectedAccountIndex() < 0)
        return;
    {
        TNetworkCommand command(*this);
        // The message commands follow what the list holds, also after a failure.
        TFinally cleanup([this] {
            ShowProgress(QString(), 8);
            RefreshCommandStates();
        });
        FShown = nullptr;
        const TPOP3Rec account = ReadSelectedAccount();
        ShowProgress(Text::Checking + DisplayText(account.Address), 8);
        ClearHeaderList();
        const std::shared_ptr<TPOP3> client = CreatePOP3(account);
        try {
            CheckMailbox(client);
        } catch (...) {
            // The messages listed before the failure are listed, so that
            // they can be shown and deleted; a failed login lists nothing.
            if (!MessageHeaders().empty() && MessageHeaders().front()->Connection() == client)
                FillHeaderList();
            throw;
        }
        ProcessPendingMessages();
        FillHeaderList();
    }
    // The list takes the focus once it is enabled again.
    if (FHeadlist->topLevelItemCount() > 0)
        FHeadlist->setFocus();
}

void Tfmain::FillHeaderList()
{
    // Rows go in by batches, one between two processings of events, so that
    // a large list does not repaint after every row. The headers are taken
    // by their place: nothing changes the list while the check runs, and a
    // copy of it would add to the check's memory where it is highest.
    QList<QTreeWidgetItem*> batch;
    for (size_t index = 0; index < MessageHeaders().size(); ++index) {
        const TMessageHeaderRef& header = MessageHeaders()[index];
        if (header->Deleted())
            continue;
        batch.append(new THeaderRow(header));
        if (ProcessingDue()) {
            FHeadlist->addTopLevelItems(std::exchange(batch, {}));
            ProcessPendingMessages();
        }
    }
    FHeadlist->addTopLevelItems(batch);
    if (FHeadlist->topLevelItemCount() > 0)
        FHeadlist->setCurrentItem(Row(0));
}

void Tfmain::headlistColumnClick(int column)
{
    if (const std::vector<uint32_t>* order = SortOrder(column))
        PlaceRowsInOrder(*order);
}

const std::vector<uint32_t>* Tfmain::SortOrder(int column)
{
    std::optional<std::vector<uint32_t>>& kept = FSortOrders.at(static_cast<size_t>(column));
    if (kept)
        return &*kept;
    // The headers are held while events run, whatever a later check does.
    const std::vector<TMessageHeaderRef> headers = MessageHeaders();
    const uint64_t sorting = ++FSortings;
    const uint64_t listing = FListings;
    std::optional<std::vector<uint32_t>> order = SortedOrder(
        headers.size(), [&headers](size_t place) -> const THeaderCells& { return headers[place]->Cells(); }, column,
        [this, sorting, listing] {
            if (ProcessingDue())
                ProcessPendingEvents();
            return sorting == FSortings && listing == FListings;
        });
    if (!order)
        return nullptr;
    kept = std::move(order);
    return &*kept;
}

// A fast path for the sort of a large list: the rows stay where they are and
// take the headers of the new order, each with its texts. The list's own sort
// moved 100,000 rows in one step of 0.2 to 0.5 s (bench/checker_view_bench);
// this takes a few milliseconds.
void Tfmain::PlaceRowsInOrder(const std::vector<uint32_t>& order)
{
    const size_t listed = MessageHeaders().size();
    // The place of a row's header in MessageHeaders: entry k is message k + 1.
    const auto placeOf = [](const THeaderRow* row) { return static_cast<size_t>(row->Header()->Number() - 1); };
    std::vector<THeaderRow::TContent> contents(listed);
    std::vector<bool> selected(listed);
    for (const QItemSelectionRange& range : FHeadlist->selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            selected.at(placeOf(Row(row))) = true;
    const auto* current = static_cast<const THeaderRow*>(FHeadlist->currentItem());
    const size_t currentPlace = current ? placeOf(current) : listed;
    const size_t shownPlace = FShown ? placeOf(FShown) : listed;
    for (int row = 0; row < FHeadlist->topLevelItemCount(); ++row) {
        const size_t place = placeOf(Row(row));
        contents.at(place) = Row(row)->TakeContent();
    }

    QAbstractItemModel* model = FHeadlist->model();
    QItemSelection selection;
    int currentRow = -1;
    int row = 0;
    int selectedFrom = -1;
    for (const uint32_t place : order) {
        // Headers whose rows were removed have no content.
        if (!contents[place].Header)
            continue;
        THeaderRow* target = Row(row);
        target->PutContent(std::move(contents[place]));
        if (place == shownPlace)
            FShown = target;
        if (place == currentPlace)
            currentRow = row;
        if (selected[place] && selectedFrom < 0)
            selectedFrom = row;
        if (!selected[place] && selectedFrom >= 0) {
            selection.select(model->index(selectedFrom, 0), model->index(row - 1, HeaderColumnCount - 1));
            selectedFrom = -1;
        }
        ++row;
    }
    if (selectedFrom >= 0)
        selection.select(model->index(selectedFrom, 0), model->index(row - 1, HeaderColumnCount - 1));
    {
        // The rows' messages did not change their selection: nothing is shown anew.
        const QSignalBlocker quiet(FHeadlist->selectionModel());
        FHeadlist->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        if (currentRow >= 0)
            FHeadlist->selectionModel()->setCurrentIndex(model->index(currentRow, 0), QItemSelectionModel::NoUpdate);
    }
    FHeadlist->viewport()->update();
}

void Tfmain::Vybratve1Click()
{
    FHeadlist->selectAll();
}

void Tfmain::headlistSelectItem(const QItemSelection& selected, const QItemSelection& deselected)
{
    // Of the rows whose selection changed, the view shows the last one.
    const QModelIndexList changed = selected.isEmpty() ? deselected.indexes() : selected.indexes();
    int last = -1;
    for (const QModelIndex& index : changed)
        last = std::max(last, index.row());
    RefreshCommandStates();
    if (last >= 0)
        ShowMessageHeader(Row(last));
}

// Message view, download and deletion

void Tfmain::ShowMessageHeader(THeaderRow* row)
{
    if (!row)
        return;
    FShown = row;
    RefreshMessageCommands(row->Header()->Downloaded());
    ShowViewText(*row->Header());
}

void Tfmain::ShowViewText(TMessageHeader& header)
{
    const TViewText view = header.ViewText();
    // A long message takes a while to build: events run meanwhile, and a
    // later showing or clearing, which they may start, ends this one. The
    // view shows the message's own document from the start, growing, so
    // that no link of the message shown before can be clicked for this one.
    const uint64_t showing = ++FViewShowings;
    std::unique_ptr<QTextDocument> document = NewViewDocument(FMemo->document()->defaultFont());
    QTextDocument& shown = *document;
    FMemo->ShowDocument(std::move(document));
    bool started = false;
    FillViewDocument(shown, view, [this, showing, &shown, &started] {
        // The document is there until events run. Its first text went in
        // where the view's cursor stood, and pushed it on.
        if (!started && !shown.isEmpty()) {
            FMemo->ShowFromStart();
            started = true;
        }
        if (ProcessingDue())
            ProcessPendingEvents();
        return showing == FViewShowings;
    });
}

void Tfmain::ClearView()
{
    ++FViewShowings;
    FMemo->clear();
}

void Tfmain::DownloadCurrentMessage()
{
    if (!HasShownRow())
        return;
    TNetworkCommand command(*this);
    TFinally cleanup([this] { ShowProgress(QString(), 8); });
    THeaderRow* row = ShownRow();
    // The command keeps the header, and with it its message and client, to its end.
    const TMessageHeaderRef header = row->Header();
    if (header->Downloaded())
        return;
    ShowProgress(Text::Downloading, header->Message().Tag());
    header->Download();
    RefreshMessageCommands(header->Downloaded());
    ShowViewText(*header);
}

bool Tfmain::HasMultipleSelection() const
{
    int count = 0;
    for (int index = 0; index < FHeadlist->topLevelItemCount() && count <= 1; ++index)
        if (Row(index)->isSelected())
            ++count;
    return count > 1;
}

void Tfmain::RemoveRowOf(const TMessageHeaderRef& header)
{
    for (int index = 0; index < FHeadlist->topLevelItemCount(); ++index) {
        THeaderRow* row = Row(index);
        if (row->Header() != header)
            continue;
        const QSignalBlocker quiet(FHeadlist->selectionModel());
        if (row == FShown) {
            FShown = nullptr;
            ClearView();
        }
        delete row;
        return;
    }
}

void Tfmain::DeleteSelectedMessages()
{
    std::vector<TMessageHeaderRef> chosen;
    if (HasMultipleSelection()) {
        if (!Confirm(Text::DeleteMessagesQuestion))
            return;
        // The headers are taken before the first deletion: rows are then
        // removed by their header, wherever they stand by then.
        for (int index = FHeadlist->topLevelItemCount() - 1; index >= 0; --index)
            if (Row(index)->isSelected())
                chosen.push_back(Row(index)->Header());
    } else {
        if (!HasShownRow() || !Confirm(Text::DeleteMessageQuestion))
            return;
        chosen.push_back(ShownRow()->Header());
    }
    TNetworkCommand command(*this);
    for (const auto& header : chosen)
        if (header->DeleteOnServer())
            RemoveRowOf(header);
}

void Tfmain::memoURLClick(const QString& target)
{
    if (const std::optional<int> part = AttachmentPartOf(target)) {
        SaveAttachmentLink(*part);
        return;
    }
    OpenInShell(target.toStdString());
}

void Tfmain::SaveAttachmentLink(int partIndex)
{
    if (!HasShownRow())
        return;
    const TMessageHeaderRef header = ShownRow()->Header();
    if (!header->Downloaded())
        return;
    // The logic proposes the name in the message's bytes; the dialog shows
    // it from the charsets the name declares.
    const QString proposedName = header->ProposedNameText(partIndex);
    header->SaveAttachment(partIndex, [this, &proposedName](const std::string&) { return AskSavePath(proposedName); });
}

std::optional<std::string> Tfmain::AskSavePath(const QString& proposedName)
{
    QFileDialog dialog(this);
    dialog.setObjectName("SaveDialog");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return LocalBytes(dialog.selectedFiles().front());
}
