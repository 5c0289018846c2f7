/*
 * Answers questions about the machine's IPv4 interfaces and converts netmasks and MAC addresses to
 * and from other forms. The two subnet lookups share one search over the interface entries and
 * differ only in the part of the entry they return. Nothing is cached: the interfaces are queried
 * anew on each call, so two lookups in a row can see different states.
 */
#include "framework/core/NetworkAddresses.h"

#include <QNetworkAddressEntry>
#include <QNetworkInterface>

#include <algorithm>
#include <optional>

namespace {

quint32 maskBits(int bits)
{
    bits = std::clamp(bits, 0, 32);
    // 24 gives 0xffffff00. Zero needs its own case, because shifting a 32-bit value by 32 is
    // undefined.
    return bits == 0 ? 0u : ~quint32(0) << (32 - bits);
}

bool isLocalIPv4(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback();
}

std::optional<QNetworkAddressEntry> entryInSubnet(const QHostAddress &remote)
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            // A netmask that is no contiguous IPv4 mask counts as 32 bits here, so such an entry
            // matches only when remote is its own address.
            if (isLocalIPv4(entry.ip()) && remote.isInSubnet(entry.ip(), prefixLengthFromNetmask(entry.netmask())))
                return entry;
        }
    }
    return std::nullopt;
}

} // namespace

QHostAddress netmaskFromPrefixLength(int bits)
{
    return QHostAddress(maskBits(bits));
}

uchar prefixLengthFromNetmask(const QHostAddress &netmask)
{
    bool ok = false;
    const quint32 mask = netmask.toIPv4Address(&ok);
    if (!ok)
        return 32;
    for (int bits = 0; bits <= 32; ++bits) {
        if (maskBits(bits) == mask)
            return uchar(bits);
    }
    return 32;
}

QList<QHostAddress> localIPv4Addresses()
{
    QList<QHostAddress> result;
    const QList<QHostAddress> all = QNetworkInterface::allAddresses();
    for (const QHostAddress &address : all) {
        if (isLocalIPv4(address))
            result.append(address);
    }
    return result;
}

QHostAddress localAddressInSubnet(const QHostAddress &remote)
{
    const auto entry = entryInSubnet(remote);
    return entry ? entry->ip() : QHostAddress();
}

QHostAddress localNetmaskInSubnet(const QHostAddress &remote)
{
    const auto entry = entryInSubnet(remote);
    return entry ? entry->netmask() : QHostAddress();
}

QString macAddressToString(quint64 mac)
{
    QString text;
    // Shifts of 40 down to 0 pick six bytes; the upper 16 bits of mac are ignored.
    for (int shift = 40; shift >= 0; shift -= 8) {
        if (!text.isEmpty())
            text += QLatin1Char(':');
        text += QStringLiteral("%1").arg((mac >> shift) & 0xff, 2, 16, QLatin1Char('0'));
    }
    return text;
}

quint64 macAddressFromString(const QString &text)
{
    QString digits = text;
    digits.remove(QLatin1Char(':'));
    bool ok = false;
    // Empty text fails too, so a result of 0 can mean either failure or an address of zeros.
    const quint64 value = digits.toULongLong(&ok, 16);
    return ok ? value : 0;
}
