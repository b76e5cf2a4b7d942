#include "windows/TFormFileManagement.h"

#include "config/TDataModuleConfig.h"
#include "diagnostics/TLogging.h"
#include "diagnostics/TMessageList.h"
#include "platform/EOrvError.h"
#include "sync/TDataModuleMedia.h"
#include "windows/RememberedPlace.h"
#include "windows/TPlaylistTableModel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTableView>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

namespace {

struct TDetailRow {
    const char *Caption;
    TPlaylistTable::TColumn Column;
};

constexpr std::array<TDetailRow, TFormFileManagement::DetailRowCount> DetailRows{{
    {"Media ID", TPlaylistTable::colMediaID},
    {"Media Version", TPlaylistTable::colMediaVersion},
    {"Media Type", TPlaylistTable::colType},
    {"Description", TPlaylistTable::colDescription},
    {"Url", TPlaylistTable::colUrl},
    {"Local Location", TPlaylistTable::colLocalLocation},
    {"Downloaded", TPlaylistTable::colDownloaded},
    {"Duration", TPlaylistTable::colDuration},
    {"Start Date", TPlaylistTable::colStartDate},
    {"Start Time", TPlaylistTable::colStartTime},
    {"End Date", TPlaylistTable::colEndDate},
    {"End Time", TPlaylistTable::colEndTime},
    {"Volume", TPlaylistTable::colVolume},
    {"Media Tags", TPlaylistTable::colMediaDags},
    {"DisplayTags", TPlaylistTable::colDisplayTags},
    {"Days", TPlaylistTable::colDays},
    {"Playlist ID", TPlaylistTable::colPlaylistID},
    {"Playlist Version", TPlaylistTable::colPlaylistVersion},
    {"Playlist Description", TPlaylistTable::colPlaylistDescription},
}};

// The label of a detail row starts this far from the row's left edge, its caption before it.
constexpr int DetailLabelLeft = 150;
constexpr int DetailMargin = 5;

QSplitter *splitter(const char *name, Qt::Orientation orientation, QWidget *parent)
{
    auto *s = new QSplitter(orientation, parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setChildrenCollapsible(false);
    return s;
}

} // namespace

TFormFileManagement::TFormFileManagement(TDataModuleConfig &config, TDataModuleMedia &media, QWidget *parent)
    : QWidget(parent, Qt::Window), FConfig(config), FMedia(media), FModel(new TPlaylistTableModel(this)),
      FStringGrid2(new QTableView(this)), FMemo1(new QPlainTextEdit(this)),
      FListBoxMediaItem(new QScrollArea(this)), FButton1(new QPushButton(this))
{
    BuildLayout();
    FMemoTimer.setSingleShot(true);
    FMemoTimer.setInterval(MemoRefreshMs);
    connect(&FMemoTimer, &QTimer::timeout, this, &TFormFileManagement::RefreshMessageMemo);
    connect(&FMedia, &TDataModuleMedia::LogMessage, this, &TFormFileManagement::LogMessage);
    connect(&FMedia, &TDataModuleMedia::PlaylistTableChanged, this, &TFormFileManagement::ShowPlaylist);
    ShowPlaylist();
    FormCreate();
}

TFormFileManagement::~TFormFileManagement()
{
    // No message may reach a list that FormDestroy has taken down.
    disconnect(&FMedia, nullptr, this, nullptr);
    FMemoTimer.stop();
    FormDestroy();
}

void TFormFileManagement::BuildLayout()
{
    setObjectName(QStringLiteral("FormFileManagement"));
    setWindowTitle(QStringLiteral("File Manager"));

    FStringGrid2->setObjectName(QStringLiteral("StringGrid2"));
    FStringGrid2->setModel(FModel);
    FStringGrid2->setSelectionBehavior(QAbstractItemView::SelectRows);
    FStringGrid2->setSelectionMode(QAbstractItemView::SingleSelection);
    FStringGrid2->setMinimumHeight(20);
    const int charWidth = FStringGrid2->fontMetrics().averageCharWidth();
    for (int section = 0; section < FModel->columnCount(); ++section) {
        if (const int chars = TPlaylistTableModel::GridColumnWidth(section); chars > 0)
            FStringGrid2->horizontalHeader()->resizeSection(section, chars * charWidth + 8);
    }
    connect(FStringGrid2->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TFormFileManagement::ShowCurrentRecord);

    FMemo1->setObjectName(QStringLiteral("Memo1"));
    FMemo1->setReadOnly(true);
    // The box is rewritten in place all the time; an undo history would only grow.
    FMemo1->setUndoRedoEnabled(false);
    FMemo1->setMinimumWidth(20);

    auto *rows = new QWidget(FListBoxMediaItem);
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    for (size_t i = 0; i < DetailRows.size(); ++i) {
        auto *row = new QWidget(rows);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(DetailMargin, DetailMargin, DetailMargin, DetailMargin);
        rowLayout->setSpacing(0);
        FDetailCaptions[i] = new QLabel(QString::fromLatin1(DetailRows[i].Caption), row);
        FDetailCaptions[i]->setFixedWidth(DetailLabelLeft - DetailMargin);
        FDetailLabels[i] = new QLabel(row);
        FDetailLabels[i]->setObjectName(QStringLiteral("LabelDetail%1").arg(i));
        FDetailLabels[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        rowLayout->addWidget(FDetailCaptions[i]);
        rowLayout->addWidget(FDetailLabels[i], 1);
        rowsLayout->addWidget(row);
    }
    rowsLayout->addStretch();
    FListBoxMediaItem->setObjectName(QStringLiteral("ListBoxMediaItem"));
    FListBoxMediaItem->setWidgetResizable(true);
    FListBoxMediaItem->setWidget(rows);

    FButton1->setObjectName(QStringLiteral("Button1"));
    FButton1->setText(QStringLiteral("Get Playlist"));
    connect(FButton1, &QPushButton::clicked, this, &TFormFileManagement::Button1Click);
    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(FListBoxMediaItem, 1);
    rightLayout->addWidget(FButton1, 0, Qt::AlignRight);

    auto *splitter2 = splitter("Splitter2", Qt::Horizontal, this);
    splitter2->addWidget(FMemo1);
    splitter2->addWidget(right);
    splitter2->setSizes({425, 596});

    auto *splitter1 = splitter("Splitter1", Qt::Vertical, this);
    splitter1->addWidget(FStringGrid2);
    splitter1->addWidget(splitter2);
    splitter1->setSizes({241, 239});

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter1);
    resize(1021, 480);
}

void TFormFileManagement::FormCreate()
{
    RememberedPlace::Restore(*this, FConfig.SettingsFile());
    FMessages = std::make_unique<TMessageList>();
    FMessages->AddSkipString(QStringLiteral("Downloading"));
    FMessages->AddSkipString(QStringLiteral("All"));
    FMedia.Start();
}

void TFormFileManagement::FormDestroy()
{
    RememberedPlace::Save(*this, FConfig.SettingsFile());
    FMessages.reset();
}

void TFormFileManagement::Button1Click()
{
    GetPlayList();
}

void TFormFileManagement::GetPlayList()
{
    LogMessage(QStringLiteral("Getting playlist"));
    FMedia.downloadPlaylist();
    LogMessage(QStringLiteral("Done getting Playlist"));
}

void TFormFileManagement::LogMessage(const QString &Mess, TLogSeverity Severity)
{
    TLogging::Send(QStringLiteral("FileManagementForm ") + Mess, Severity, TErrorKind::download);
    FMessages->AddMessage(Mess);
    TrimMessages();
    UpdateMessageMemo();
}

void TFormFileManagement::TrimMessages()
{
    if (FMessages->Count() <= MaxMessageLines)
        return;
    // The list cannot drop lines itself, so we rebuild it from its newest lines. Replaying them
    // through AddMessage gives the same lines: at most one of them matches a skip prefix (each
    // such line removed the others when it came). Trimming well below the limit keeps this rare.
    auto trimmed = std::make_unique<TMessageList>();
    for (const QString &skip : FMessages->SkipList())
        trimmed->AddSkipString(skip);
    const QStringList &lines = FMessages->Strings();
    const qsizetype dropped = lines.size() - MessageLinesAfterTrim;
    for (qsizetype i = dropped; i < lines.size(); ++i)
        trimmed->AddMessage(lines.at(i));
    FMessages = std::move(trimmed);
    FDroppedLines += dropped;
}

void TFormFileManagement::UpdateMessageMemo()
{
    // A download reports every block it receives, and its thread waits for us each time: refilling
    // the box per message would cost more than the download. The box shows the list's state at
    // most MemoRefreshMs later instead.
    if (!FMemoTimer.isActive())
        FMemoTimer.start();
}

void TFormFileManagement::RefreshMessageMemo()
{
    // Refilling the whole box costs time in proportion to its lines, and with a few thousand lines
    // that would eat much of the GUI thread at ten refreshes a second. Between two refreshes the
    // list mostly changes at its end (a state line replaced, lines appended), so only the lines
    // after the part both have in common are rewritten; a trim drops the same number of lines from
    // the top of the box first. Whatever else happened in between, the comparison finds less in
    // common and more is rewritten: the box always ends up showing the list.
    DropShownLines();
    const QStringList &lines = FMessages->Strings();
    const qsizetype common = std::min(lines.size(), FShownLines.size());
    qsizetype same = 0;
    while (same < common && lines.at(same) == FShownLines.at(same))
        ++same;
    if (same == 0) {
        FMemo1->setPlainText(lines.join(u'\n'));
    } else {
        QTextCursor cursor(FMemo1->document()->findBlockByNumber(static_cast<int>(same - 1)));
        cursor.movePosition(QTextCursor::EndOfBlock);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        if (same < lines.size())
            cursor.insertText(u'\n' + lines.mid(same).join(u'\n'));
    }
    FShownLines = lines;
    FMemo1->moveCursor(QTextCursor::End);
    FMemo1->ensureCursorVisible();
}

void TFormFileManagement::DropShownLines()
{
    const qsizetype drop = std::min(FDroppedLines, FShownLines.size());
    FDroppedLines = 0;
    if (drop == 0)
        return;
    if (drop == FShownLines.size()) {
        FMemo1->clear();
        FShownLines.clear();
        return;
    }
    QTextCursor cursor(FMemo1->document());
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, static_cast<int>(drop));
    cursor.removeSelectedText();
    FShownLines.remove(0, drop);
}

void TFormFileManagement::ShowPlaylist()
{
    FModel->SetTable(FMedia.Playlist());
    // As a freshly loaded table, the first row is the current record.
    if (FModel->rowCount() > 0)
        FStringGrid2->setCurrentIndex(FModel->index(0, 0));
    ShowCurrentRecord();
}

void TFormFileManagement::ShowCurrentRecord()
{
    const int row = FStringGrid2->currentIndex().row();
    const TPlaylistTable &table = FModel->Table();
    for (size_t i = 0; i < DetailRows.size(); ++i)
        FDetailLabels[i]->setText(row >= 0 && row < table.RowCount() ? table.Text(row, DetailRows[i].Column)
                                                                     : QString());
}
