#pragma once

#include <QString>
#include <QStringList>

namespace ixo::Log {

// Texts the log never writes: the signed-in account's tokens, handed over by the account
// whenever its session changes. Outside text (a service or backend that echoes a request)
// can carry them; an entry shows a mask in their place, and so does the problem report
// made of an error entry. Safe from any thread.
void setSecrets(const QStringList& secrets);

// Stands in for a secret.
inline const QString secretMask = QStringLiteral("\u2022\u2022\u2022");
// A secret is recognised from this many of its first characters on (a text cut short may hold
// only its start); a shorter secret only whole.
inline constexpr qsizetype secretStart = 8;

// `text` with each of `secrets` (4 characters or more) replaced by secretMask: wherever the
// first secretStart characters of one occur, as far as the text goes on to match it.
QString withoutSecrets(QString text, const QStringList& secrets);

} // namespace ixo::Log
