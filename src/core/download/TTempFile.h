#pragma once

#include <QString>

// A download's temporary "<name>.dl" file: opened for writing, locked (flock) for as long as the
// transfer holds it, so that neither a second download nor the media folder's clean-up can take it
// from under a running transfer. Closed exactly once.
class TTempFile final {
public:
    // What becomes of the bytes a leftover of an earlier transfer holds.
    enum class TLeftover { Empty, Keep };

    // Creates the file, or opens a leftover and empties or keeps it. Throws EOrvError when it
    // cannot, or when another transfer holds it.
    explicit TTempFile(const QString &path, TLeftover leftover = TLeftover::Empty);
    ~TTempFile();
    TTempFile(const TTempFile &) = delete;
    TTempFile &operator=(const TTempFile &) = delete;

    int Fd() const { return FFd; }
    // Its size now. Throws EOrvError.
    qint64 Size(const QString &path) const;
    // Cuts it to nothing. Throws EOrvError.
    void Empty(const QString &path);
    // Closes it now. Throws EOrvError when closing fails.
    void Close(const QString &path);

    // Removes the temporary file at `path` unless a transfer holds it: true when removed, false
    // when in use. Throws EOrvError when it can be neither opened nor removed.
    static bool RemoveIfIdle(const QString &path);

private:
    int FFd = -1;
};

// Moves `from` to `to` only when `to` does not exist yet; never replaces a file. Throws EOrvError.
void MoveNoReplace(const QString &from, const QString &to);

// Moves `from` to `to` in one step, in place of a file at `to`: a reader sees the old file or the
// new one, never neither. Throws EOrvError.
void MoveReplacing(const QString &from, const QString &to);

// "<what>: <the system's text for error>".
QString ErrnoText(const QString &what, int error);
