#pragma once

#include <QStringView>

// A mail server setting such as smtp://user:password@host:587, after its "scheme://": the part
// that holds the user and the host. A password may hold "/" and "@", so the user part runs to the
// last "@", unless a "/" before any ":" begins a path, which is cut off.
inline QStringView serverAuthority(QStringView rest)
{
    const qsizetype slash = rest.indexOf(u'/');
    const qsizetype colon = rest.indexOf(u':');
    if (slash >= 0 && (rest.lastIndexOf(u'@') < slash || colon < 0 || colon > slash))
        return rest.left(slash);
    return rest;
}
