#include "platform/TPeriodJitter.h"

#include "platform/Backoff.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace {

std::chrono::milliseconds Scaled(std::chrono::milliseconds period, double factor)
{
    return std::chrono::milliseconds(qint64(std::floor(double(period.count()) * factor)));
}

} // namespace

TPeriodJitter::TPeriodJitter(TUnit unit) : FUnit(std::move(unit))
{
}

TPeriodJitter::TUnit TPeriodJitter::SystemUnit()
{
    return [] { return QRandomGenerator::global()->generateDouble(); };
}

double TPeriodJitter::Phase(const QString &displayId)
{
    quint64 hash = 14695981039346656037ULL;
    for (const char byte : displayId.toUtf8()) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ULL;
    }
    // FNV leaves its top bits alike for IDs that differ in their last characters only (numbered
    // displays): a final mix spreads every input bit over all of them.
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdULL;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ULL;
    hash ^= hash >> 33;
    // The top 53 bits make a double in [0, 1) without rounding up to 1.
    return double(hash >> 11) / double(1ULL << 53);
}

std::chrono::milliseconds TPeriodJitter::FirstDelay(const QString &displayId,
                                                    std::chrono::milliseconds period)
{
    return Scaled(period, Phase(displayId));
}

std::chrono::milliseconds TPeriodJitter::FirstAfterStart(const QString &displayId,
                                                         std::chrono::milliseconds period)
{
    return period + FirstDelay(displayId, period);
}

std::chrono::milliseconds TPeriodJitter::Next(std::chrono::milliseconds period) const
{
    const double unit = std::clamp(FUnit(), 0.0, 1.0);
    return Scaled(period, 1.0 - Spread + 2.0 * Spread * unit);
}

TBackoff::TBackoff(TPeriodJitter::TUnit unit) : FUnit(std::move(unit))
{
}

std::chrono::milliseconds TBackoff::Failed(std::chrono::milliseconds period, int status,
                                           const QByteArray &retryAfter, const QByteArray &date,
                                           const QDateTime &now)
{
    // Past the cap more failures change nothing; the count stays where doubling still means something.
    FFailures = std::min(FFailures + 1, 64);
    return Backoff::Delay(status, retryAfter, FFailures, period, Backoff::AnswerTime(date, now), FUnit());
}
