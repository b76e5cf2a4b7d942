#include "windows/TFormDiagnostic.h"

#include "config/TDataModuleConfig.h"
#include "diagnostics/TLogging.h"
#include "platform/EOrvError.h"
#include "windows/RememberedPlace.h"
#include "windows/TPageLoader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A heading over a text box, as one pane of a splitter.
QWidget *pane(const QString &heading, QWidget *content, QWidget *below = nullptr)
{
    // Created without a parent: the splitter that receives the pane takes ownership. Adding
    // `content` to the layout likewise moves it from the window to this pane.
    auto *widget = new QWidget;
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(2, 2, 2, 2);
    if (!heading.isEmpty())
        layout->addWidget(new QLabel(heading));
    layout->addWidget(content);
    if (below)
        layout->addWidget(below);
    return widget;
}

QPlainTextEdit *memo(const char *name, bool wrapped, QWidget *owner)
{
    auto *edit = new QPlainTextEdit(owner);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setLineWrapMode(wrapped ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    return edit;
}

QSplitter *splitter(const char *name, Qt::Orientation orientation)
{
    auto *s = new QSplitter(orientation);
    s->setObjectName(QString::fromLatin1(name));
    s->setChildrenCollapsible(false);
    return s;
}

} // namespace

TFormDiagnostic::TFormDiagnostic(TDataModuleConfig &config, QWidget *parent)
    : QWidget(parent, Qt::Window), FConfig(config), FMemo1(memo("Memo1", false, this)),
      FMemo2(memo("Memo2", false, this)), FMemo3(memo("Memo3", true, this)),
      FMemo4(memo("Memo4", true, this)), FButtonReload(new QToolButton(this))
{
    // The layout comes first because it sets the object name that the restore looks up, and its
    // default size is what a remembered place then overrides.
    BuildLayout();
    FormCreate();
}

TFormDiagnostic::~TFormDiagnostic()
{
    // Saving from the destructor body works because the QWidget base, and with it the name and
    // geometry, is still intact here.
    FormDestroy();
}

void TFormDiagnostic::BuildLayout()
{
    setObjectName(QStringLiteral("FormDiagnostic"));
    setWindowTitle(QStringLiteral("Diagnostics"));

    FButtonReload->setObjectName(QStringLiteral("ButtonReload"));
    FButtonReload->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    FButtonReload->setToolTip(QStringLiteral("Load this text into the background browser"));
    FButtonReload->setAutoRaise(true);
    connect(FButtonReload, &QToolButton::clicked, this, &TFormDiagnostic::ButtonReloadClick);
    auto *buttonRow = new QWidget;
    auto *buttonLayout = new QHBoxLayout(buttonRow);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->addStretch();
    buttonLayout->addWidget(FButtonReload);

    auto *splitter1 = splitter("Splitter1", Qt::Vertical);
    splitter1->addWidget(pane(QStringLiteral("Layout Call Response"), FMemo1, buttonRow));
    splitter1->addWidget(pane(QStringLiteral("Last EventUpdate Response"), FMemo2));
    // The panes' heights add up to the default window height, 153 + 404 = 557, as the widths of
    // Splitter2 do to its width, 665 + 556 = 1221.
    splitter1->setSizes({153, 404});

    auto *splitter3 = splitter("Splitter3", Qt::Vertical);
    splitter3->addWidget(pane(QStringLiteral("Last Playlist Call Response"), FMemo3));
    splitter3->addWidget(pane(QString(), FMemo4));
    splitter3->setSizes({297, 229});

    auto *splitter2 = splitter("Splitter2", Qt::Horizontal);
    splitter2->addWidget(splitter1);
    splitter2->addWidget(splitter3);
    splitter2->setSizes({665, 556});

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter2);
    resize(1221, 557);
}

void TFormDiagnostic::FormCreate()
{
    RememberedPlace::Restore(*this, FConfig.SettingsFile());
}

void TFormDiagnostic::FormDestroy()
{
    RememberedPlace::Save(*this, FConfig.SettingsFile());
}

void TFormDiagnostic::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Skipping them keeps text the operator has edited in Memo1; a show() after a hide
    // reloads it.
    if (!event->spontaneous())
        FormShow();
}

void TFormDiagnostic::FormShow()
{
    FMemo1->setPlainText(FConfig.ConfigData());
}

void TFormDiagnostic::ButtonReloadClick()
{
    // Runs as a slot, and Qt does not support exceptions passing through signal delivery, so they
    // end here. A loader that is not set yet is thrown as an error too, which gives both cases the
    // same log line.
    try {
        if (!FPageLoader)
            throw EOrvError(QStringLiteral("no background browser"));
        FPageLoader->LoadPageFromText(FMemo1->toPlainText(), TDataModuleConfig::BuiltInBaseUrl());
    } catch (const std::exception &e) {
        TLogging::LogE(QStringLiteral("Error in ButtonReloadClick ") + ExceptionMessage(e));
    }
}

void TFormDiagnostic::ShowEventUploadResult(const QString &text)
{
    FMemo2->setPlainText(text);
}

void TFormDiagnostic::ShowPlaylistJson(const QString &text)
{
    FMemo3->setPlainText(text);
}

void TFormDiagnostic::ShowPlaylistResponse(const TServerResponse &response)
{
    FMemo4->setPlainText(response.BodyText());
}
