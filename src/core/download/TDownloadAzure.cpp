#include "download/TDownloadAzure.h"

#include "platform/BuildInfo.h"
#include "platform/EOrvError.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <curl/curl.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 ProgressBlockSize = 512 * 1024;

QString ErrnoText(const QString &what, int error)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TCurlDeleter {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
struct TSlistDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using TCurl = std::unique_ptr<CURL, TCurlDeleter>;
using TSlist = std::unique_ptr<curl_slist, TSlistDeleter>;

TSlist MakeList(const QList<QByteArray> &lines)
{
    curl_slist *list = nullptr;
    for (const QByteArray &line : lines) {
        curl_slist *grown = curl_slist_append(list, line.constData());
        if (grown == nullptr) {
            curl_slist_free_all(list);
            throw EOrvError(QStringLiteral("Out of memory"));
        }
        list = grown;
    }
    return TSlist(list);
}

// The temporary file: exclusive to us while open, closed exactly once.
class TTempFile final {
public:
    explicit TTempFile(const QString &path)
    {
        const QByteArray native = QFile::encodeName(path);
        FFd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (FFd < 0)
            throw EOrvError(ErrnoText(QStringLiteral("Cannot create ") + path, errno));
        // Locked before it is emptied, so a second opener never truncates our transfer. Only a
        // leftover is emptied: ext4 takes a truncate to zero for a file about to be rewritten and
        // starts writing all its data out when it is closed, which held this thread in close()
        // for 0.15 to 0.3 s per 512 MiB; left alone, the data goes out in the background.
        struct stat info {};
        if (::flock(FFd, LOCK_EX | LOCK_NB) != 0 || ::fstat(FFd, &info) != 0 ||
            (info.st_size > 0 && ::ftruncate(FFd, 0) != 0)) {
            const int error = errno;
            ::close(FFd);
            throw EOrvError(ErrnoText(QStringLiteral("Cannot open ") + path, error));
        }
    }
    ~TTempFile()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TTempFile(const TTempFile &) = delete;
    TTempFile &operator=(const TTempFile &) = delete;

    int Fd() const { return FFd; }
    void Close(const QString &path)
    {
        const int fd = FFd;
        FFd = -1;
        if (::close(fd) != 0)
            throw EOrvError(ErrnoText(QStringLiteral("Cannot close ") + path, errno));
    }

private:
    int FFd = -1;
};

// Moves `from` to `to` only when `to` does not exist yet; never replaces a file.
void MoveNoReplace(const QString &from, const QString &to)
{
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // File systems without the no-replace rename: a hard link fails on an existing target too.
        if (::link(src.constData(), dst.constData()) == 0) {
            ::unlink(src.constData());
            return;
        }
        error = errno;
    }
    throw EOrvError(ErrnoText(QStringLiteral("Cannot move %1 to %2").arg(from, to), error));
}

} // namespace

// What one exchange of the redirect chain collects; the callbacks write into it.
struct TDownloadAzure::TTransfer {
    TDownloadAzure *Owner = nullptr;
    int Fd = -1;
    QByteArray StatusLine;
    long Status = 0;
    THeaders Headers;
    qint64 Written = 0;
    qint64 Reported = 0; // the count of the last work event
    int WriteError = 0;
    std::exception_ptr CallbackError;

    bool IsBody() const { return Status < 300; }

    static size_t OnHeader(char *data, size_t size, size_t count, void *self)
    {
        auto *t = static_cast<TTransfer *>(self);
        const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
        if (line.startsWith("HTTP/")) {
            // A new response (after a 100 Continue, say) starts afresh.
            t->StatusLine = line;
            t->Headers.clear();
            const QList<QByteArray> parts = line.split(' ');
            t->Status = parts.size() > 1 ? parts.at(1).toLong() : 0;
        } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
            t->Headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        return size * count;
    }

    static size_t OnBody(char *data, size_t size, size_t count, void *self)
    {
        auto *t = static_cast<TTransfer *>(self);
        const size_t total = size * count;
        if (t->Owner->Aborted())
            return 0;
        // Bodies of redirects and error answers never reach the file.
        if (!t->IsBody())
            return total;
        size_t done = 0;
        while (done < total) {
            const ssize_t n = ::write(t->Fd, data + done, total - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                t->WriteError = errno;
                return 0;
            }
            done += static_cast<size_t>(n);
        }
        t->Written += static_cast<qint64>(total);
        // curl hands the body over in pieces of 16 KiB; a block of ours is ProgressBlockSize, so
        // a large file does not cost a GUI hand-over and a log line per 16 KiB.
        if (t->Written - t->Reported >= ProgressBlockSize && t->Owner->OnWork) {
            t->Reported = t->Written;
            // No exception may cross curl's C frames: keep it and raise it after the transfer.
            try {
                t->Owner->OnWork(t->Written);
            } catch (...) {
                t->CallbackError = std::current_exception();
                return 0;
            }
        }
        return total;
    }

    static int OnProgress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<TTransfer *>(self)->Owner->Aborted() ? 1 : 0;
    }
};

TDownloadAzure::TDownloadAzure() : FFileServiceSuffix(QString::fromUtf8(BuildInfo::FileServiceSuffix))
{
    GlobalInit();
}

TDownloadAzure::~TDownloadAzure() = default;

bool TDownloadAzure::IsFileServiceTarget(const QString &url, const QString &suffix)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != QStringLiteral("https") || suffix.isEmpty())
        return false;
    const QString host = parsed.host().toLower();
    const QString wanted = suffix.toLower();
    return host == wanted || host.endsWith(u'.' + wanted);
}

QString TDownloadAzure::Redacted(const QByteArray &authorization)
{
    return authorization.isEmpty() ? QString() : QStringLiteral("<redacted>");
}

QByteArray TDownloadAzure::RequestUrl(const QString &decoded)
{
    const QByteArray bytes = decoded.toUtf8();
    const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    QByteArray url;
    url.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes.at(i));
        const bool loneSign =
            byte == '%' && !(i + 2 < bytes.size() && isHex(bytes.at(i + 1)) && isHex(bytes.at(i + 2)));
        if (byte <= 0x20 || byte >= 0x7F || loneSign || std::strchr("\"<>\\^`{|}", byte) != nullptr) {
            static constexpr char digits[] = "0123456789ABCDEF";
            url.append('%').append(digits[byte >> 4]).append(digits[byte & 0x0F]);
        } else {
            url.append(static_cast<char>(byte));
        }
    }
    return url;
}

bool TDownloadAzure::DownloadFile(const QString &uri, const QString &fileName)
{
    bool result = true;
    const QString tempName = fileName + QStringLiteral(".dl");
    bool tempCreated = false;
    try {
        OnLogMessage(QStringLiteral("Creating %1.dl").arg(fileName));
        // An item without a file name points at the media folder itself; its ".dl" would land
        // beside the folder, outside it.
        if (fileName.isEmpty() || fileName.endsWith(u'/') || QFileInfo(fileName).isDir())
            throw EOrvError(QStringLiteral("No file name in %1").arg(fileName));
        TTempFile temp(tempName);
        tempCreated = true;
        OnLogMessage(QStringLiteral("Opening URI %1").arg(uri));
        const int status = Fetch(uri, temp.Fd());
        if (status != 200) {
            OnLogMessage(QStringLiteral("Response code not 200 %1").arg(status));
            result = false;
        }
        temp.Close(tempName);
        // Only a complete 200 body ever gets the final name.
        if (result)
            MoveNoReplace(tempName, fileName);
    } catch (const std::exception &e) {
        OnLogMessage(QStringLiteral("Error %1").arg(ExceptionMessage(e)));
        result = false;
    }
    // A partial body stays for the record of what came; a failure before the first byte leaves
    // nothing worth keeping.
    if (!result && tempCreated && QFileInfo(tempName).size() == 0 && !QFile::remove(tempName))
        OnLogMessage(QStringLiteral("Error Cannot remove %1").arg(tempName));
    return result;
}

int TDownloadAzure::Fetch(const QString &uri, int fd)
{
    TCurl curl(curl_easy_init());
    if (!curl)
        throw EOrvError(QStringLiteral("Cannot start the HTTP client"));
    CURL *h = curl.get();
    char errorText[CURL_ERROR_SIZE] = {};
    const TSlist resolve = MakeList([this] {
        QList<QByteArray> lines;
        for (const QString &entry : FResolve)
            lines.append(entry.toUtf8());
        return lines;
    }());
    TTransfer transfer;
    transfer.Owner = this;
    transfer.Fd = fd;

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L); // our own loop, below
    curl_easy_setopt(h, CURLOPT_PROXY, "");          // no proxy, not even from the environment
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!FCaFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, QFile::encodeName(FCaFile).constData());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(FConnectTimeout.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, FLowSpeedLimit);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(FLowSpeedTime.count()));
    // Large blocks: every block is one progress message handed to the GUI thread.
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 512L * 1024L);
    curl_easy_setopt(h, CURLOPT_RESOLVE, resolve.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &TTransfer::OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TTransfer::OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TTransfer::OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

    FCustomHeaders.clear();
    QString url = uri;
    for (int redirects = 0;; ++redirects) {
        // The gathered storage headers go to the file service only, never to any other host a
        // later hop might lead to.
        QList<QByteArray> lines;
        if (IsFileServiceTarget(url, FFileServiceSuffix))
            for (const auto &[name, value] : FCustomHeaders)
                lines.append(name + ": " + value);
        const TSlist headers = MakeList(lines);
        // The URL is kept decoded (the file name comes from it); the request needs it valid.
        const QByteArray urlBytes = RequestUrl(url);
        curl_easy_setopt(h, CURLOPT_URL, urlBytes.constData());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        errorText[0] = '\0';
        transfer.Status = 0;
        transfer.StatusLine.clear();
        transfer.Headers.clear();
        transfer.Written = 0;
        transfer.Reported = 0;

        const CURLcode code = curl_easy_perform(h);
        if (Aborted())
            throw EOrvError(QStringLiteral("Download aborted"));
        if (transfer.CallbackError)
            std::rethrow_exception(transfer.CallbackError);
        if (transfer.WriteError != 0)
            throw EOrvError(ErrnoText(QStringLiteral("Cannot write"), transfer.WriteError));
        if (code != CURLE_OK)
            throw EOrvError(QString::fromUtf8(errorText[0] != '\0' ? errorText : curl_easy_strerror(code)));
        char *location = nullptr;
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
        if (transfer.Status >= 300 && transfer.Status < 400 && location != nullptr) {
            if (redirects >= MaxRedirects)
                throw EOrvError(
                    QStringLiteral("Maximum number of redirects (%1) exceeded").arg(MaxRedirects));
            const QString target = QString::fromUtf8(location);
            onAzureRedirect(target, transfer.Headers);
            url = target;
            continue;
        }
        if (transfer.Status >= 400)
            throw EOrvError(QString::fromLatin1(transfer.StatusLine));
        if (transfer.Written > transfer.Reported && OnWork)
            OnWork(transfer.Written);
        if (OnWorkEnd)
            OnWorkEnd();
        return static_cast<int>(transfer.Status);
    }
}

void TDownloadAzure::onAzureRedirect(const QString &target, const THeaders &redirectHeaders)
{
    if (!IsFileServiceTarget(target, FFileServiceSuffix))
        return;
    const auto value = [&](const QByteArray &name) {
        for (const auto &[key, v] : redirectHeaders)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return QByteArray();
    };
    const QByteArray date = value("x-ms-date");
    const QByteArray version = value("x-ms-version");
    const QByteArray authorization = value("Authorization");
    for (const auto &[name, v] : {QPair<QByteArray, QByteArray>{"x-ms-date", date},
                                  {"x-ms-version", version},
                                  {"Authorization", authorization}})
        if (!v.isEmpty())
            FCustomHeaders.append({name, v});
    OnLogMessage(QStringLiteral("Redirecting %1 %2 %3")
                     .arg(QString::fromLatin1(date), QString::fromLatin1(version), Redacted(authorization)));
}
