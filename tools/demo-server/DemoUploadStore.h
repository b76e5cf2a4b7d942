#pragma once

#include <QString>
#include <mutex>
#include <ostream>
#include <string>

// Keeps every event-log upload as a file of its own in the uploads folder and announces it with
// one line on the given stream. Called from the server's worker threads, so it serialises itself.
class DemoUploadStore final {
public:
    DemoUploadStore(QString folder, std::ostream &out);

    // Stores one upload; returns the path written. Throws std::runtime_error when the file cannot
    // be written.
    QString Store(const QString &displayId, const std::string &log);

    // Counts lines the way a reader would: every line break ends one, and text after the last
    // break is one more.
    static int CountLines(const std::string &text);

private:
    const QString FFolder;
    std::ostream &FOut;
    std::mutex FLock;
    int FSequence = 0;
};
