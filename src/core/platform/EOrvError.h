#pragma once

#include <QString>
#include <stdexcept>

// The client's error type. Handlers catch it (and any std::exception) and log "Error ..." lines
// with Message().
class EOrvError : public std::runtime_error {
public:
    explicit EOrvError(const QString &message) : std::runtime_error(message.toStdString()), FMessage(message)
    {
    }
    const QString &Message() const noexcept { return FMessage; }

private:
    QString FMessage;
};

// The text of any exception, for "Error ..." lines.
inline QString ExceptionMessage(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const EOrvError *>(&e))
        return own->Message();
    return QString::fromLocal8Bit(e.what());
}
