#include "layout/TDisplayInit.h"

#include "config/IntegerText.h"
#include "config/TDataModuleConfig.h"
#include "diagnostics/TLogging.h"
#include "server/TContentServer.h"

#include <QRegularExpression>

namespace {

// Case-insensitive, greedy, "." stopping at a line break. The page is matched one line at a time
// (a match never spans lines, so the first line that matches gives the first match of the whole
// page), and only on lines that name the call at all. A line built to make the four greedy groups
// backtrack is cut short by the match limit (it counts as no match, after about a millisecond),
// and only the first MaxCallLines such lines are tried, so no page holds the GUI thread for more
// than a fraction of a second.
const QRegularExpression &layoutPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("(*LIMIT_MATCH=200000).*moveVideo\\((.*),(.*),(.*),(.*)\\).*"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

constexpr int MaxCallLines = 64;

} // namespace

TDisplayInit::TDisplayInit(TDataModuleConfig &config, TContentServer &server, QObject *parent)
    : QObject(parent), FConfig(config), FServer(server)
{
}

TDisplayInit::~TDisplayInit() = default;

void TDisplayInit::downloadInit(qint32 Width, qint32 Height)
{
    const TQueryItems query{
        {QStringLiteral("displayid"), FConfig.PlayerID()},
        {QStringLiteral("codeversion"), QString::fromLatin1(CodeVersion)},
        {QStringLiteral("height"), QString::number(Height)},
        {QStringLiteral("width"), QString::number(Width)},
    };
    FServer.Get(TDataModuleConfig::BuiltInBaseUrl(), QString::fromLatin1(Resource), query,
                TServerProxy{FConfig.ProxyServer(), FConfig.ProxyPort()}, this,
                [this](const TServerResponse &response) { Completed(response); }, {});
}

void TDisplayInit::Start(qint32 Width, qint32 Height)
{
    if (FStarted)
        return;
    FStarted = true;
    downloadInit(Width, Height);
}

std::optional<TDisplayInit::TLayout> TDisplayInit::ParseLayout(const QString &text)
{
    // Lines end at LF, CR or CR LF.
    static const QRegularExpression lineEnd(QStringLiteral("\\r\\n|\\r|\\n"));
    QRegularExpressionMatch match;
    int tried = 0;
    for (const QStringView line : QStringView(text).split(lineEnd)) {
        if (!line.contains(QLatin1String("movevideo("), Qt::CaseInsensitive))
            continue;
        if (++tried > MaxCallLines)
            break;
        match = layoutPattern().match(line);
        if (match.hasMatch())
            break;
    }
    if (!match.hasMatch())
        return std::nullopt;
    return TLayout{
        IntegerText::LenientInteger(match.captured(1)), IntegerText::LenientInteger(match.captured(2)),
        IntegerText::LenientInteger(match.captured(3)), IntegerText::LenientInteger(match.captured(4))};
}

void TDisplayInit::Completed(const TServerResponse &response)
{
    FConfig.SetConfigData(response.BodyText());
    const std::optional<TLayout> layout = ParseLayout(FConfig.ConfigData());
    if (layout && (layout->Width <= 0 || layout->Height <= 0)) {
        // A window of no size shows nothing; the last good place stays.
        TLogging::LogE(QStringLiteral("Error layout %1,%2,%3,%4 has no area; the player keeps its place")
                           .arg(layout->Left)
                           .arg(layout->Top)
                           .arg(layout->Width)
                           .arg(layout->Height));
    } else if (layout) {
        FConfig.SetPlayerLeft(layout->Left);
        FConfig.SetPlayerTop(layout->Top);
        FConfig.SetPlayerWidth(layout->Width);
        FConfig.SetPlayerHeight(layout->Height);
        emit LayoutChanged();
    }
    emit PageArrived(FConfig.ConfigData(), TDataModuleConfig::BuiltInBaseUrl());
    if (FConfig.EnableBackground())
        emit BackgroundRequested();
}
