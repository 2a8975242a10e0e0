// Updates: checking and unpacking a release of the built program (its signature, the archive's
// digest, the safe unpack and build-info.json), on a worker thread as the updater does it.
#include "BenchApplication.h"

#include "base/Worker.h"
#include "platform/Signature.h"
#include "platform/TarArchive.h"
#include "service/ReleaseUpdater.h"
#include "service/UpdatePackage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

static void BM_VerifyAndUnpackRelease(benchmark::State& state) {
    using namespace ixo;
    bench::ensureApplication();
    const QByteArray program = readFile(QStringLiteral(IXO_BINARY));
    if (program.isEmpty()) {
        state.SkipWithError("the built program could not be read");
        return;
    }
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("Ixo-42.tar.xz"));
    using Kind = TarArchive::Entry::Kind;
    const QByteArray info = QJsonDocument(QJsonObject{{"identifier", ReleaseUpdater::identifier},
                                                      {"version", "2.0"},
                                                      {"build", 42}})
                                .toJson();
    if (TarArchive::write(archive, {{"Ixo/", Kind::folder, 0755, {}, {}},
                                    {"Ixo/bin/ixo", Kind::file, 0755, program, {}},
                                    {"Ixo/build-info.json", Kind::file, 0644, info, {}}})) {
        state.SkipWithError("the archive could not be written");
        return;
    }
    const QByteArray key = Signature::newPrivateKey();
    Release release;
    release.version = QStringLiteral("2.0");
    release.build = 42;
    release.url = QStringLiteral("https://ixo.app/Ixo-2.0.tar.xz");
    release.sha256 = QString::fromLatin1(
        QCryptographicHash::hash(readFile(archive), QCryptographicHash::Sha256).toHex());
    release.signature =
        QString::fromLatin1(Signature::sign(key, release.signedText()).value().toBase64());
    const UpdatePackage::Trust trust{Signature::publicKeyOf(key).value(),
                                     ReleaseUpdater::identifier};
    const QString work = dir.filePath(QStringLiteral("Updates"));
    QDir().mkpath(work);

    Worker worker(QStringLiteral("bench updates"));
    for (auto _ : state) {
        std::optional<QString> failure;
        bool done = false;
        worker.post([&] {
            const auto outcome = UpdatePackage::verifyAndUnpack(archive, release, work, trust);
            if (const QString* text = std::get_if<QString>(&outcome)) failure = *text;
            done = true;
        });
        worker.sync([] {});
        if (!done || failure) {
            state.SkipWithError(failure ? qPrintable(*failure) : "not done");
            return;
        }
        state.PauseTiming();
        QDir(work + QStringLiteral("/42")).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["program_MB"] = double(program.size()) / (1024 * 1024);
    state.counters["archive_MB"] = double(QFileInfo(archive).size()) / (1024 * 1024);
}
BENCHMARK(BM_VerifyAndUnpackRelease)->Unit(benchmark::kMillisecond)->Iterations(3);
