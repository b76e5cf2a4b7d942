#pragma once

#include "server/TContentServer.h"

#include <QWidget>

class QPlainTextEdit;
class QToolButton;
class TDataModuleConfig;
class TPageLoader;

// The diagnostics window: the content server's last answers for the operator. Memo1 shows the
// layout response (refreshed each time the window is shown) and can be edited and loaded into the
// background browser; Memo2 shows the last event upload result; Memo3 the last playlist response
// as indented JSON; Memo4 its raw body. The window computes nothing: the upload and the media
// module hand their results to the slots below, whether the window is shown or not.
//
// Place and size are read from section "FormDiagnostic" of the settings file at creation (only if
// the section exists) and written there when the window is destroyed.
class TFormDiagnostic final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormDiagnostic)

public:
    // `config` outlives the window (it is created first and destroyed last).
    explicit TFormDiagnostic(TDataModuleConfig &config, QWidget *parent = nullptr);
    ~TFormDiagnostic() override;

    // The background browser is created after this window, so it is handed over once it exists.
    // Not owned; it must stay valid while the window can be clicked (the program destroys the
    // background browser before this window, with no event processed in between).
    void SetPageLoader(TPageLoader *loader) { FPageLoader = loader; }

    QPlainTextEdit *Memo1() const { return FMemo1; }
    QPlainTextEdit *Memo2() const { return FMemo2; }
    QPlainTextEdit *Memo3() const { return FMemo3; }
    QPlainTextEdit *Memo4() const { return FMemo4; }
    QToolButton *ButtonReload() const { return FButtonReload; }

public slots:
    // Memo2: the event upload's result text (the body, or "Error sending log %d %s").
    void ShowEventUploadResult(const QString &text);
    // Memo3: the last playlist answer that was JSON, as the media module formatted it.
    void ShowPlaylistJson(const QString &text);
    // Memo4: the body of the media module's playlist response holder (RESTResponsePlayList), as
    // it changes.
    void ShowPlaylistResponse(const TServerResponse &response);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BuildLayout();
    void FormCreate();
    void FormDestroy();
    void FormShow();
    void ButtonReloadClick();

    TDataModuleConfig &FConfig;
    TPageLoader *FPageLoader = nullptr;
    // Children of this window.
    QPlainTextEdit *FMemo1;
    QPlainTextEdit *FMemo2;
    QPlainTextEdit *FMemo3;
    QPlainTextEdit *FMemo4;
    QToolButton *FButtonReload;
};
