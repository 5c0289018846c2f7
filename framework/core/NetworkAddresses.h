#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

// IPv4 helpers for the machine's network interfaces and MAC address texts.

// The IPv4 mask with the `bits` leading bits set; bits is clamped to 0..32.
QHostAddress netmaskFromPrefixLength(int bits);
// The smallest prefix length whose mask equals `netmask`; 32 when none does
// (a non-contiguous or non-IPv4 mask).
uchar prefixLengthFromNetmask(const QHostAddress &netmask);

// Every non-loopback IPv4 address of every interface, in Qt's order.
QList<QHostAddress> localIPv4Addresses();
// The first non-loopback IPv4 interface entry whose subnet holds `remote`: its
// address, or its netmask. Null when no entry matches.
QHostAddress localAddressInSubnet(const QHostAddress &remote);
QHostAddress localNetmaskInSubnet(const QHostAddress &remote);

// "00:1a:2b:3c:4d:5e" from the six low bytes, most significant first.
QString macAddressToString(quint64 mac);
// The text without colons read as one hexadecimal number; 0 when that fails.
quint64 macAddressFromString(const QString &text);
