#include "download/TTransfer.h"

#include "platform/EOrvError.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr qint64 ProgressBlockSize = 512 * 1024;
// The body's bytes are handed to the disk in blocks of this size as they arrive (sync_file_range),
// so the flush before the file gets its name finds little left to write.
constexpr qint64 WritebackBlockSize = 8 * 1024 * 1024;
// How long a paced transfer sleeps at most before it looks whether it was aborted.
constexpr qint64 PaceSliceMs = 50;

} // namespace

void TTransfer::StartRequest()
{
    Status = 0;
    StatusLine.clear();
    Headers.clear();
    Written = 0;
    Reported = 0;
    SpaceChecked = -1;
    Base = 0;
    Announced = -1;
    Resumed = false;
    PartEnd = -1;
    ContentLength = -1;
    BadLength.clear();
    InHeaders = false;
    Final = false;
    StartedOver = false;
    Paced.invalidate();
    WrittenBack = 0;
}

void TTransfer::StartWriteback()
{
    if (Written - WrittenBack < WritebackBlockSize || WritebackError != 0)
        return;
    const auto from = static_cast<off_t>(Base + WrittenBack);
    const auto length = static_cast<off_t>(Written - WrittenBack);
    if (::sync_file_range(Fd, from, length, SYNC_FILE_RANGE_WRITE) != 0)
        WritebackError = errno;
    WrittenBack = Written;
}

void TTransfer::Pace() const
{
    const qint64 cap = Context.MaxRecvSpeed;
    if (cap <= 0)
        return;
    const qint64 dueMs = Written * 1000 / cap;
    for (qint64 ahead = dueMs - Paced.elapsed(); ahead > 0 && !Aborted(); ahead = dueMs - Paced.elapsed())
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(ahead, PaceSliceMs)));
}

bool TTransfer::Place()
{
    if (!BadLength.isEmpty()) {
        Refusal = QStringLiteral("Refusing the answer for %1: its Content-Length %2 is no size")
                      .arg(TempName, QString::fromLatin1(BadLength.left(64)));
        return false;
    }
    if (Status == 206) {
        // Nothing was asked for by range: a part is no file, and asking again would bring it again.
        if (Resume.From == 0) {
            Refusal = QStringLiteral("Refusing the answer for %1: a part (206) came for the whole file")
                          .arg(TempName);
            return false;
        }
        const std::optional<DownloadResume::TContentRange> range =
            DownloadResume::ParseContentRange(DownloadResume::Header(Headers, "Content-Range"));
        if (!range || range->First != Resume.From || DownloadResume::Contradicts(Resume.Validator, Headers)) {
            Restart = true;
            return false;
        }
        // The part must bring its whole range, and the file is complete only where the range
        // reaches the total; with a total of "*" the range's end is all anyone said.
        Base = Resume.From;
        PartEnd = range->Last + 1;
        Announced = range->Total >= 0 ? range->Total : PartEnd;
        Resumed = true;
        return true;
    }
    Base = 0;
    Announced = ContentLength;
    if (Resume.From > 0) {
        if (::ftruncate(Fd, 0) != 0) {
            WriteError = errno;
            return false;
        }
        StartedOver = true;
    }
    // Kept before the first byte, so that a transfer cut off by a power failure can be taken
    // up too. Failing to keep it costs only the resumption.
    try {
        DownloadResume::Write(TempName, DownloadResume::ValidatorOf(Headers));
    } catch (const std::exception &e) {
        ValidatorError = ExceptionMessage(e);
    }
    return true;
}

size_t TTransfer::OnHeader(char *data, size_t size, size_t count, void *self)
{
    auto *t = static_cast<TTransfer *>(self);
    const size_t total = size * count;
    if (t->Final)
        return total; // a trailer: nothing of it is ours
    const QByteArray raw(data, static_cast<qsizetype>(total));
    if (raw == "\r\n" || raw == "\n") {
        if (!t->InHeaders)
            return total;
        t->InHeaders = false;
        // A 1xx answer (100 Continue) is followed by the real one.
        t->Final = t->Status >= 200;
        if (t->Status >= 200 && t->Status < 300 && !t->Place())
            return 0;
        return total;
    }
    const QByteArray line = raw.trimmed();
    if (line.startsWith("HTTP/")) {
        t->StatusLine = line;
        t->Headers.clear();
        t->ContentLength = -1;
        t->BadLength.clear();
        t->InHeaders = true;
        const QList<QByteArray> parts = line.split(' ');
        t->Status = parts.size() > 1 ? parts.at(1).toLong() : 0;
    } else if (const qsizetype colon = line.indexOf(':'); t->InHeaders && colon > 0) {
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        t->Headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            if (ok && length >= 0)
                t->ContentLength = length;
            else
                t->BadLength = value.isEmpty() ? QByteArray("(empty)") : value;
        }
    }
    return total;
}

bool TTransfer::RoomForTheRest()
{
    SpaceChecked = Written;
    try {
        const DiskSpace::TSpace space = Context.SpaceProbe(Fd);
        const qint64 toCome = ContentLength > Written ? ContentLength - Written : 0;
        // Not a question of free space: no disk this size exists to make room on.
        if (toCome > space.Total) {
            Refusal = QStringLiteral("Refusing the answer for %1: it announces %2 bytes, more than the "
                                     "whole disk holds (%3 MiB)")
                          .arg(TempName)
                          .arg(ContentLength)
                          .arg(space.Total / DiskSpace::MiB);
            return false;
        }
        SpaceShortfall =
            DiskSpace::Shortfall(space, toCome, DiskSpace::ReserveBytes(Context.DiskReserveMB, space.Total));
        return SpaceShortfall.isEmpty();
    } catch (const std::exception &e) {
        // A file system that cannot tell its free space must not stop every download; a
        // really full disk still fails the write.
        SpaceProbeError = ExceptionMessage(e);
        return true;
    }
}

size_t TTransfer::OnBody(char *data, size_t size, size_t count, void *self)
{
    auto *t = static_cast<TTransfer *>(self);
    const size_t total = size * count;
    if (t->Aborted())
        return 0;
    // Bodies of redirects and error answers never reach the file.
    if (!t->IsBody())
        return total;
    if ((t->Written == 0 || t->Written - t->SpaceChecked >= ProgressBlockSize) && !t->RoomForTheRest())
        return 0;
    const bool capped = t->Context.MaxRecvSpeed > 0;
    if (capped && !t->Paced.isValid())
        t->Paced.start();
    size_t done = 0;
    while (done < total) {
        const ssize_t n = ::pwrite(t->Fd, data + done, total - done,
                                   static_cast<off_t>(t->Base + t->Written) + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            t->WriteError = errno;
            return 0;
        }
        done += static_cast<size_t>(n);
    }
    t->Written += static_cast<qint64>(total);
    t->StartWriteback();
    // curl hands the body over in pieces of 16 KiB; a block of ours is ProgressBlockSize, so
    // a large file does not cost a GUI hand-over and a log line per 16 KiB.
    if (t->Written - t->Reported >= ProgressBlockSize && t->Context.OnWork) {
        t->Reported = t->Written;
        // No exception may cross curl's C frames: keep it and raise it after the transfer.
        try {
            t->Context.OnWork(t->Written);
        } catch (...) {
            t->CallbackError = std::current_exception();
            return 0;
        }
    }
    if (capped)
        t->Pace();
    return total;
}

int TTransfer::OnProgress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<TTransfer *>(self)->Aborted() ? 1 : 0;
}
