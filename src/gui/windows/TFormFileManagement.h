#pragma once

#include "diagnostics/TLogSeverity.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTableView;
class TDataModuleConfig;
class TDataModuleMedia;
class TMessageList;
class TPlaylistTableModel;

// The media file manager: the playlist as the content server last delivered it (grid and the
// fields of the current row), the running list of download messages, and "Get Playlist".
//
// Creating the window sends the run's first playlist request and switches the media module's poll
// timer on. The media module's LogMessage (its file check and the download thread's relay) and its
// playlist table are connected here, so the window follows them whether it is shown or not.
//
// Place and size are read from section "FormFileManagement" of the settings file at creation (only
// if the section exists) and written there when the window is destroyed.
class TFormFileManagement final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormFileManagement)

public:
    static constexpr int DetailRowCount = 19;
    // The message box keeps at most this many lines; past it the oldest lines are dropped down to
    // MessageLinesAfterTrim (the diagnostic log keeps every line).
    static constexpr qsizetype MaxMessageLines = 5000;
    static constexpr qsizetype MessageLinesAfterTrim = 4000;
    // The message box is refreshed at most this often, however fast messages come.
    static constexpr int MemoRefreshMs = 100;

    // `config` and `media` are created before this window and destroyed after it.
    TFormFileManagement(TDataModuleConfig &config, TDataModuleMedia &media, QWidget *parent = nullptr);
    ~TFormFileManagement() override;

    QTableView *StringGrid2() const { return FStringGrid2; }
    QPlainTextEdit *Memo1() const { return FMemo1; }
    QScrollArea *ListBoxMediaItem() const { return FListBoxMediaItem; }
    QPushButton *Button1() const { return FButton1; }
    QLabel *DetailCaption(int row) const { return FDetailCaptions.at(static_cast<size_t>(row)); }
    QLabel *DetailLabel(int row) const { return FDetailLabels.at(static_cast<size_t>(row)); }
    const TMessageList &Messages() const { return *FMessages; }

public slots:
    // Logs "FileManagementForm <Mess>" with its severity (an error is a download error), adds Mess
    // to the message list and refreshes the box. Called on the GUI thread (the download thread's
    // relay waits for it there).
    void LogMessage(const QString &Mess, TLogSeverity Severity = TLogSeverity::info);
    void GetPlayList();

private:
    void BuildLayout();
    void FormCreate();
    void FormDestroy();
    void Button1Click();
    void UpdateMessageMemo();
    void RefreshMessageMemo();
    void DropShownLines();
    void TrimMessages();
    void ShowPlaylist();
    void ShowCurrentRecord();

    TDataModuleConfig &FConfig;
    TDataModuleMedia &FMedia;
    std::unique_ptr<TMessageList> FMessages;
    // Coalesces message box refreshes: a download reports every received block.
    QTimer FMemoTimer;
    // The lines Memo1 shows (shared with the list, so this costs a pointer per line).
    QStringList FShownLines;
    // Lines trimmed from the top of the list since Memo1 was last refreshed.
    qsizetype FDroppedLines = 0;
    // Children of this window from their creation on (Qt parent ownership), the model included.
    TPlaylistTableModel *FModel;
    QTableView *FStringGrid2;
    QPlainTextEdit *FMemo1;
    QScrollArea *FListBoxMediaItem;
    QPushButton *FButton1;
    std::array<QLabel *, DetailRowCount> FDetailCaptions{};
    std::array<QLabel *, DetailRowCount> FDetailLabels{};
};
