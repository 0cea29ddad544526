#pragma once

#include <QStringView>

// Where the part after a leading "scheme://" begins (a letter, then letters, digits, "+", "-" or
// "."), or 0 when the text begins with no scheme.
inline qsizetype afterScheme(QStringView text)
{
    auto isAsciiLetter = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (text.isEmpty() || !isAsciiLetter(text.front()))
        return 0;
    qsizetype i = 1;
    while (i < text.size()
        && (isAsciiLetter(text[i]) || (text[i] >= u'0' && text[i] <= u'9') || text[i] == u'+' || text[i] == u'-'
            || text[i] == u'.'))
        ++i;
    return text.sliced(i).startsWith(u"://") ? i + 3 : 0;
}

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

// Whether a server setting carries a password (an empty one too) in its user part, read as the
// mail client reads it. A "://" after no scheme belongs to the user part, which may be a password
// that the client refuses but the file still holds.
inline bool serverHoldsPassword(QStringView setting)
{
    setting = setting.trimmed();
    const QStringView authority = serverAuthority(setting.sliced(afterScheme(setting)));
    const qsizetype at = authority.lastIndexOf(u'@');
    return at >= 0 && authority.left(at).contains(u':');
}
