#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringList>

namespace ixo::fuzz {

// One input from outside, handed to every reader of it: the realtime events the backend sends
// (and the backend model's events inside them), the decisions read from them, the actions of a
// computer call, a stored session, a line on the instance socket, a command address and the
// log's rendering of any text. Returns what is wrong with their answers (empty when nothing
// is): a number that is not finite, a text longer than the input it came from, a log entry
// that is unbounded or breaks its line, an address the parser should have refused. A crash or
// a sanitizer's report is a finding of its own.
QStringList problemsWith(QByteArrayView input);

// The inputs mutation starts from: every file in `folder`, each event of the realtime golden
// files, and a few command addresses and socket lines written here.
QList<QByteArray> seedCorpus(const QString& fuzzFolder, const QString& realtimeFolder);

} // namespace ixo::fuzz
