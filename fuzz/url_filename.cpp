// A feed URL: percent-decoded as the merge does, its local file name taken from the decoded text,
// and made valid again for the download request. The file name never leaves the media folder, the
// request holds only what may stand in a URL, and encoding then decoding gives the text back.
//
// The input is read as UTF-8 and, when its length is even, also as UTF-16: a JSON escape can put a
// lone surrogate into a feed cell, and UTF-8 input never holds one.
#include "FuzzSupport.h"

#include "catalogue/FeedConversion.h"
#include "catalogue/TMediaElement.h"
#include "download/TDownloadAzure.h"
#include "platform/EOrvError.h"

#include <algorithm>
#include <cstring>

namespace {

using FuzzSupport::Check;

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

void checkFileName(const QString &url)
{
    TMediaElement element;
    element.SetUrl(url);
    QString name;
    try {
        name = element.FileName();
    } catch (const EOrvError &) {
        // Refused by design; only for a character that cannot stand in a path.
        const bool illegal = std::any_of(url.cbegin(), url.cend(), [](QChar c) {
            return c.unicode() < 0x20 || c == u'"' || c == u'<' || c == u'>' || c == u'|';
        });
        Check(illegal, "file name refused without an illegal character", url);
        return;
    }
    Check(url.endsWith(name), "file name is not the end of the URL", url);
    Check(!name.contains(u'/') && !name.contains(u'\\') && !name.contains(u':'), "file name with a separator",
          name);
}

void checkRequest(const QString &decoded)
{
    const QByteArray request = TDownloadAzure::RequestUrl(decoded);
    for (qsizetype i = 0; i < request.size(); ++i) {
        const char c = request.at(i);
        if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c) != nullptr)
            FuzzSupport::Fail("request URL character", QString::fromLatin1(request));
        if (c == '%' && !(i + 2 < request.size() && isHex(request.at(i + 1)) && isHex(request.at(i + 2))))
            FuzzSupport::Fail("lone percent sign in the request URL", QString::fromLatin1(request));
    }
    // Without a "%" of its own the decoded text comes back whole.
    if (!decoded.contains(u'%'))
        Check(FeedConversion::PercentDecodeUrl(QString::fromLatin1(request)) == decoded,
              "request URL does not decode to the file's URL", decoded);
}

// The text with every lone surrogate replaced by U+FFFD.
QString withoutLoneSurrogates(const QString &text)
{
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out.at(i).isHighSurrogate() && i + 1 < out.size() && out.at(i + 1).isLowSurrogate())
            ++i;
        else if (out.at(i).isSurrogate())
            out[i] = QChar(QChar::ReplacementCharacter);
    }
    return out;
}

void checkUrl(const QString &cell)
{
    const QString decoded = FeedConversion::PercentDecodeUrl(cell);
    if (!cell.contains(u'%'))
        Check(decoded == withoutLoneSurrogates(cell), "text without a percent sign changed", cell);
    checkFileName(decoded);
    checkRequest(decoded);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::SetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto *text = reinterpret_cast<const char *>(data);
    checkUrl(QString::fromUtf8(text, static_cast<qsizetype>(size)));
    if (size % 2 == 0) {
        QString utf16(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
        std::memcpy(utf16.data(), data, size);
        checkUrl(utf16);
    }
    return 0;
}
