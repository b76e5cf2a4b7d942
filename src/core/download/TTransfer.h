#pragma once

#include "download/DownloadResume.h"
#include "platform/DiskSpace.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <curl/curl.h>

#include <atomic>
#include <exception>
#include <functional>

// One exchange of a file's redirect chain as curl runs it: curl's header, body and progress
// callbacks write into it, and the fetch reads what they collected once the exchange is over. The
// body goes straight into the temporary file, paced under a rate cap, with its writeback started
// as it arrives; the headers decide where in the file it goes and how long the file must be.
struct TTransfer {
    // What the exchange needs of the download it serves.
    struct TContext {
        qint64 MaxRecvSpeed = 0; // bytes a second; 0: no cap
        qint64 DiskReserveMB = 0;
        std::function<DiskSpace::TSpace(int fd)> SpaceProbe;
        const std::atomic<bool> *Abort = nullptr; // set by another thread to end the transfer
        std::function<void(qint64 workCount)> OnWork;
    };

    TContext Context;
    int Fd = -1;
    QString TempName;
    DownloadResume::TResume Resume; // what this request asks to take up; From 0: the whole file
    QByteArray StatusLine;
    long Status = 0;
    DownloadResume::THeaders Headers;
    qint64 Written = 0;
    qint64 Reported = 0;       // the count of the last work event
    qint64 ContentLength = -1; // of the response being received; -1 when it does not say
    QByteArray BadLength;      // a Content-Length of that response that is no size
    bool InHeaders = false;    // between a status line and the end of its header block
    bool Final = false;        // the header block of the final answer has ended: what follows are trailers
    qint64 SpaceChecked = -1;  // Written at the last free-space check
    QString SpaceShortfall;    // why the body was refused
    QString SpaceProbeError;   // why the free space could not be read
    int WriteError = 0;
    std::exception_ptr CallbackError;
    // Set once the headers of the answer that carries the file are in.
    qint64 Base = 0;          // where its body goes in the file
    qint64 Announced = -1;    // the size the whole file must have; -1 when nobody said
    bool Resumed = false;     // a 206 that takes up the bytes already there
    qint64 PartEnd = -1;      // for a 206, where the part ends in the file (the range's last byte + 1)
    QString Refusal;          // why the answer cannot be right, so nothing of it is kept
    bool StartedOver = false; // a whole file came in place of the rest that was asked for
    bool Restart = false;     // a 206 that does not fit the bytes there: ask again for the whole
    QString ValidatorError;   // why the validator could not be kept
    QElapsedTimer Paced;      // since this answer's first body bytes, under a rate cap
    qint64 WrittenBack = 0;   // Written when the disk was last asked to start writing
    int WritebackError = 0;   // why the disk could not be asked; the flush at the end still is

    bool IsBody() const { return Status < 300; }
    void StartRequest();
    // Starts the disk writing the block of the body that has just come, without waiting for it.
    // Only a head start: should the system refuse, the flush before the rename writes it all and
    // reports what fails.
    void StartWriteback();
    // Under a rate cap the body is paced here, by holding curl until the bytes taken are due at
    // the cap (the socket's bounded buffer then holds the sender back). curl's own limit is
    // weighed only between its reading passes, and one pass goes on reading while the socket has
    // data: on a fast link that was most of a media file at the link's full speed.
    void Pace() const;
    // The headers of an answer with a body for the file are complete: where does the body go, and
    // how long must the file be? False ends the transfer.
    bool Place();
    // curl hands over every header line here, and after a chunked body its trailer lines too. Only
    // a line that is nothing but its line break ends a header block, and only the block of a status
    // line: a trailer line of blanks once truncated a resumed file to nothing and installed it.
    static size_t OnHeader(char *data, size_t size, size_t count, void *self);
    // Whether the rest of the body still leaves the disk reserve free. Asked before the first byte
    // is written (so a Content-Length that cannot fit is refused at once) and then once per
    // progress block, which also catches a body without a length that never ends.
    bool RoomForTheRest();
    static size_t OnBody(char *data, size_t size, size_t count, void *self);
    static int OnProgress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    bool Aborted() const { return Context.Abort != nullptr && Context.Abort->load(); }
};
