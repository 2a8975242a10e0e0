// The user's memory on its file: adding, removing and capping facts and episodes, the block
// the models read, the file as written and read back, damaged files kept aside, failed writes
// and the wipe that also forgets the places.
#include "knowledge/FileMemoryStore.h"

#include "base/AppPaths.h"
#include "base/Log.h"
#include "knowledge/FilePlaceStore.h"
#include "knowledge/KnowledgeFiles.h"
#include "knowledge/StoreFile.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/VirtualClock.h"
#include "support/WriteOutcome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <sys/stat.h>

using namespace ixo;

namespace {

const QDateTime saturdayEvening(QDate(2026, 12, 12), QTime(21, 5), Qt::UTC);

class MemoryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
    }
    // The log writes into the temporary folder: done before it goes.
    void TearDown() override { Log::flush(); }

    std::unique_ptr<FileMemoryStore> open() {
        auto store = std::make_unique<FileMemoryStore>(folder.path(), &places);
        store->setDateFormat(QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc());
        return store;
    }
    QString path() const { return folder.filePath(FileMemoryStore::fileName); }
    bool fileExists() const { return QFileInfo::exists(path()); }

    test::LogFolder folder;
    test::VirtualClock clock{saturdayEvening};
    FilePlaceStore places{QString()};
};

QStringList textsOf(const QList<MemoryFact>& facts) {
    QStringList texts;
    for (const MemoryFact& fact : facts)
        texts.append(fact.text);
    return texts;
}

} // namespace

TEST_F(MemoryStoreTest, FactsAreTrimmedAndADuplicateInOtherCaseChangesAndWritesNothing) {
    auto store = open();
    int changes = 0;
    QObject::connect(store.get(), &FileMemoryStore::changed, [&] { ++changes; });
    const auto first = store->add(QStringLiteral("  Ada's shop is in Leeds.\n"));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->text, QStringLiteral("Ada's shop is in Leeds."));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}$")).match(first->id).hasMatch());
    EXPECT_EQ(first->created, saturdayEvening);
    EXPECT_EQ(changes, 1);

    // With the file gone, any write would bring it back.
    ASSERT_TRUE(QFile::remove(path()));
    struct Case {
        const char* what;
        QString text;
        std::optional<QString> answer;
    };
    const std::vector<Case> cases = {
        {"the same text in other letter case", QStringLiteral("ADA'S SHOP IS IN LEEDS."),
         QStringLiteral("Ada's shop is in Leeds.")},
        {"the same text with blanks around it", QStringLiteral("\tAda's shop is in Leeds.  "),
         QStringLiteral("Ada's shop is in Leeds.")},
        {"only blanks", QStringLiteral(" \n\t "), std::nullopt},
        {"nothing", QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(store->addFact(c.text), c.answer);
    }
    EXPECT_EQ(store->add(QStringLiteral("ada's shop is in leeds.")), first);
    EXPECT_EQ(store->data().facts.size(), 1);
    EXPECT_FALSE(fileExists());
    EXPECT_EQ(changes, 1);

    // A contained text is another fact.
    EXPECT_EQ(store->addFact(QStringLiteral("Ada's shop is in Leeds")),
              QStringLiteral("Ada's shop is in Leeds"));
    EXPECT_TRUE(fileExists());
}

TEST_F(MemoryStoreTest, FactsAndEpisodesAreCappedByDroppingTheOldest) {
    auto store = open();
    for (int i = 1; i <= FileMemoryStore::maxFacts + 1; ++i)
        store->addFact(QStringLiteral("fact %1").arg(i));
    for (int i = 1; i <= FileMemoryStore::maxEpisodes + 1; ++i)
        store->addEpisode(QStringLiteral("episode %1").arg(i));

    const MemoryData& data = store->data();
    ASSERT_EQ(data.facts.size(), FileMemoryStore::maxFacts);
    EXPECT_EQ(data.facts.first().text, QStringLiteral("fact 2"));
    EXPECT_EQ(data.facts.last().text, QStringLiteral("fact 401"));
    ASSERT_EQ(data.episodes.size(), FileMemoryStore::maxEpisodes);
    EXPECT_EQ(data.episodes.first().summary, QStringLiteral("episode 2"));
    EXPECT_EQ(data.episodes.last().summary, QStringLiteral("episode 201"));
    // And so on disk.
    EXPECT_EQ(open()->data(), data);
}

TEST_F(MemoryStoreTest, RemovingIsExactProfilesAreTrimmedAndBlankEpisodesAreIgnored) {
    auto store = open();
    // An id with letters in it: a new fact's random id may be all digits.
    const std::optional<MemoryFact> fact = MemoryFact{
        QStringLiteral("0a1b2c3d"), QStringLiteral("Ada prefers short answers."), saturdayEvening};
    store->setData(MemoryData{{}, {*fact}, {}});
    store->setProfile(QString()); // writes the file

    struct Case {
        const char* what;
        std::function<void(FileMemoryStore&)> change;
        bool writes;
        QString profile;
        int facts;
        int episodes;
    };
    const std::vector<Case> cases = {
        {"an id in other letter case removes nothing but still writes",
         [&](FileMemoryStore& s) { s.removeFact(fact->id.toUpper()); }, true, QString(), 1, 0},
        {"an unknown id removes nothing but still writes",
         [](FileMemoryStore& s) { s.removeFact(QStringLiteral("00000000")); }, true, QString(), 1,
         0},
        {"a profile is trimmed",
         [](FileMemoryStore& s) { s.setProfile(QStringLiteral("\n Ada runs a bike shop. ")); },
         true, QStringLiteral("Ada runs a bike shop."), 1, 0},
        {"an episode of only spaces changes nothing",
         [](FileMemoryStore& s) { s.addEpisode(QStringLiteral("   ")); }, false,
         QStringLiteral("Ada runs a bike shop."), 1, 0},
        {"a profile of only spaces clears it",
         [](FileMemoryStore& s) { s.setProfile(QStringLiteral("  \t")); }, true, QString(), 1, 0},
        {"the exact id removes the fact", [&](FileMemoryStore& s) { s.removeFact(fact->id); }, true,
         QString(), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QFile::remove(path()));
        c.change(*store);
        EXPECT_EQ(fileExists(), c.writes);
        EXPECT_EQ(store->profile(), c.profile);
        EXPECT_EQ(store->data().facts.size(), c.facts);
        EXPECT_EQ(store->data().episodes.size(), c.episodes);
        if (!fileExists()) store->setProfile(store->profile()); // back for the next case
    }
}

TEST_F(MemoryStoreTest, TheBlockListsProfileNewestFactsAndEpisodesOldestFirst) {
    auto store = open();
    EXPECT_EQ(store->contextBlock(60, 8), FileMemoryStore::firstConversation);
    EXPECT_EQ(store->contextBlock(60, 8),
              QStringLiteral("Nothing yet \u2014 this may be one of your first conversations."));

    for (int i = 1; i <= 70; ++i)
        store->addFact(QStringLiteral("fact %1").arg(i));
    for (int i = 1; i <= 3; ++i) {
        store->addEpisode(QStringLiteral("episode %1").arg(i));
        clock.advance(seconds(3600));
    }
    const QList<MemoryFact> facts = store->data().facts;

    struct Case {
        const char* what;
        int facts;
        int episodes;
        QStringList factLines; // the facts listed, by text
        QStringList episodeLines;
    };
    QStringList eleventhToSeventieth;
    for (int i = 11; i <= 70; ++i)
        eleventhToSeventieth.append(QStringLiteral("fact %1").arg(i));
    const std::vector<Case> cases = {
        {"a limit of 60 of 70 facts lists the 11th to the 70th",
         60,
         8,
         eleventhToSeventieth,
         {QStringLiteral("Sat 12 Dec, 9:05 PM: episode 1"),
          QStringLiteral("Sat 12 Dec, 10:05 PM: episode 2"),
          QStringLiteral("Sat 12 Dec, 11:05 PM: episode 3")}},
        {"the newest two of each",
         2,
         2,
         {QStringLiteral("fact 69"), QStringLiteral("fact 70")},
         {QStringLiteral("Sat 12 Dec, 10:05 PM: episode 2"),
          QStringLiteral("Sat 12 Dec, 11:05 PM: episode 3")}},
        {"no facts asked for", 0, 1, {}, {QStringLiteral("Sat 12 Dec, 11:05 PM: episode 3")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList sections;
        if (!c.factLines.isEmpty()) {
            QStringList lines;
            for (const QString& text : c.factLines) {
                const auto fact = std::find_if(facts.begin(), facts.end(),
                                               [&](const MemoryFact& f) { return f.text == text; });
                lines.append(QStringLiteral("- [") + fact->id + QStringLiteral("] ") + text);
            }
            sections.append(QStringLiteral("Facts:\n") + lines.join(QLatin1Char('\n')));
        }
        QStringList lines;
        for (const QString& line : c.episodeLines)
            lines.append(QStringLiteral("- ") + line);
        sections.append(QStringLiteral("Recent sessions:\n") + lines.join(QLatin1Char('\n')));
        EXPECT_EQ(store->contextBlock(c.facts, c.episodes), sections.join(QStringLiteral("\n\n")));
    }
    // Facts and episodes but nothing asked for, and no profile: the first-conversation text.
    EXPECT_EQ(store->contextBlock(0, 0), FileMemoryStore::firstConversation);

    store->setProfile(QStringLiteral("Ada runs a bike shop."));
    EXPECT_EQ(store->contextBlock(0, 0), QStringLiteral("Profile: Ada runs a bike shop."));
    EXPECT_TRUE(store->contextBlock(1, 1).startsWith(
        QStringLiteral("Profile: Ada runs a bike shop.\n\nFacts:\n- [")));
    EXPECT_FALSE(store->contextBlock(1, 1).endsWith(QLatin1Char('\n')));
}

TEST_F(MemoryStoreTest, EpisodeDatesFollowTheLocaleAndTheTimeZone) {
    auto store = open();
    store->addEpisode(QStringLiteral("Ada paid the supplier."));
    struct Case {
        QLocale locale;
        QTimeZone zone;
        QString line;
    };
    const std::vector<Case> cases = {
        {QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc(),
         QStringLiteral("Sat 12 Dec, 9:05 PM")},
        {QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone("Europe/Berlin"),
         QStringLiteral("Sat 12 Dec, 10:05 PM")},
        {QLocale(QLocale::German, QLocale::Germany), QTimeZone::utc(),
         QStringLiteral("Sa. 12 Dez., 9:05 PM")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        store->setDateFormat(c.locale, c.zone);
        EXPECT_EQ(store->contextBlock(0, 1), QStringLiteral("Recent sessions:\n- ") + c.line +
                                                 QStringLiteral(": Ada paid the supplier."));
    }
}

TEST_F(MemoryStoreTest, TheFileReadsBackEveryFieldAndIsWrittenTheSameWay) {
    const QByteArray golden = test::knowledgeData(QStringLiteral("memory.json"));
    ASSERT_TRUE(test::writeBytes(path(), golden));
    auto store = open();

    MemoryData expected;
    expected.profile = QStringLiteral("Ada runs a small bike shop in Leeds and prefers short "
                                      "answers. She does the books on Fridays.");
    expected.facts = {
        {QStringLiteral("5e6f7a8b"),
         QStringLiteral("Ada's accountant is Grace Hopper (grace@example.com)."),
         QDateTime(QDate(2026, 11, 2), QTime(8, 30), Qt::UTC)},
        {QStringLiteral("9c0d1e2f"),
         QStringLiteral("The shop's till runs on https://shop.example.com/admin \u2014 "
                        "\u201CLightspeed\u201D in her words."),
         QDateTime(QDate(2026, 11, 20), QTime(17, 45, 12), Qt::UTC)},
    };
    expected.episodes = {
        {QStringLiteral("0a1b2c3d"), QDateTime(QDate(2026, 12, 11), QTime(9, 0), Qt::UTC),
         QStringLiteral("Ada asked for last week's sales and Ixo opened the report.")},
        {QStringLiteral("4e5f6071"), QDateTime(QDate(2026, 12, 12), QTime(21, 5), Qt::UTC),
         QStringLiteral("Ada added a supplier's phone number to her contacts.")},
    };
    EXPECT_EQ(store->data(), expected);

    // Saved again unchanged, byte for byte the same, owner only.
    store->setProfile(expected.profile);
    EXPECT_EQ(test::readBytes(path()), golden);
    EXPECT_EQ(test::modeOf(path()), QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // What a new store writes reads back whole.
    store->add(QStringLiteral("Ada's VAT number is GB123456789."));
    store->addEpisode(QStringLiteral("Ada filed her VAT return."));
    EXPECT_EQ(open()->data(), store->data());
}

TEST_F(MemoryStoreTest, ADamagedFileLoadsEmptyAndIsKeptAsideBeforeTheFirstWrite) {
    const QStringList files = test::damagedData(QStringLiteral("memory"));
    ASSERT_GE(files.size(), 11);
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        QTemporaryDir support;
        const QString at = support.filePath(FileMemoryStore::fileName);
        const QByteArray damaged = test::knowledgeData(QStringLiteral("damaged/") + name);
        ASSERT_TRUE(test::writeBytes(at, damaged));

        FileMemoryStore store(support.path());
        EXPECT_EQ(store.data(), MemoryData{});
        EXPECT_EQ(store.contextBlock(60, 8), FileMemoryStore::firstConversation);
        // Untouched until something is written.
        EXPECT_EQ(test::readBytes(at), damaged);

        store.addFact(QStringLiteral("Ada's shop is in Leeds."));
        const QStringList aside =
            test::filesStartingWith(support.path(), QStringLiteral("memory.json.damaged-"));
        ASSERT_EQ(aside, QStringList{QStringLiteral("memory.json.damaged-20261212T210500Z")});
        EXPECT_EQ(test::readBytes(support.filePath(aside.first())), damaged);
        EXPECT_EQ(FileMemoryStore(support.path()).data().facts.size(), 1);

        // Later writes leave the kept copy alone.
        store.addFact(QStringLiteral("Ada's van is blue."));
        EXPECT_EQ(test::filesStartingWith(support.path(), QStringLiteral("memory.json.damaged-")),
                  aside);
    }
    const QString log = test::logText();
    EXPECT_TRUE(log.contains(
        QStringLiteral("Memory: memory.json was damaged (it is not a memory file); kept it as "
                       "memory.json.damaged-20261212T210500Z and started afresh")));
    EXPECT_TRUE(log.contains(QStringLiteral("Memory: memory.json was damaged (it starts with a "
                                            "byte order mark)")));
}

// What stands in the file's place and is no file of ours is never read through, never blocks
// the launch and is never written through: a link to a file elsewhere, a FIFO, a file too
// large. It is kept aside at the first write, the link as a link.
TEST_F(MemoryStoreTest, ALinkFifoOrHugeFileIsNotReadOrWrittenThroughAndIsKeptAside) {
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("settings.json"));
    const QByteArray outsideBytes = R"({"facts": [], "profile": "not ours"})";
    ASSERT_TRUE(test::writeBytes(outside, outsideBytes));
    ASSERT_TRUE(QFile::setPermissions(outside, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ReadGroup |
                                                   QFileDevice::ReadOther));
    struct Case {
        const char* what;
        std::function<bool(const QString&)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"a link", [&](const QString& at) { return QFile::link(outside, at); },
         "it is not a regular file"},
        {"a FIFO",
         [](const QString& at) { return ::mkfifo(QFile::encodeName(at).constData(), 0600) == 0; },
         "it is not a regular file"},
        {"a file too large",
         [](const QString& at) {
             QFile file(at);
             return file.open(QIODevice::WriteOnly) && file.resize(StoreFile::maxBytes + 1);
         },
         "it is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir support;
        const QString at = support.filePath(FileMemoryStore::fileName);
        ASSERT_TRUE(c.make(at));

        FileMemoryStore store(support.path());
        EXPECT_EQ(store.data(), MemoryData{});
        ASSERT_TRUE(store.add(QStringLiteral("Ada's shop is in Leeds.")));
        EXPECT_FALSE(store.unsavedBecause());

        const QFileInfo written(at);
        EXPECT_TRUE(written.isFile() && !written.isSymLink());
        EXPECT_EQ(FileMemoryStore(support.path()).data().facts.size(), 1);
        // Kept aside as what it is: a FIFO or a link is no plain file.
        EXPECT_EQ(QDir(support.path())
                      .entryList({QStringLiteral("memory.json.damaged-*")},
                                 QDir::Files | QDir::System | QDir::Hidden)
                      .size(),
                  1);
        EXPECT_TRUE(test::logText().contains(QStringLiteral("memory.json was damaged (") +
                                             QLatin1String(c.reason)));
    }
    EXPECT_EQ(test::readBytes(outside), outsideBytes) << "the linked file is untouched";
    EXPECT_EQ(QFileInfo(outside).permissions() & QFileDevice::ReadOther, QFileDevice::ReadOther);
}

TEST_F(MemoryStoreTest, AFailedWriteIsLoggedAndTheNextChangeWritesEverything) {
    auto store = open();
    // A folder where the file belongs: nothing can replace it.
    ASSERT_TRUE(QDir(folder.path()).mkdir(FileMemoryStore::fileName));
    store->addFact(QStringLiteral("Ada's shop is in Leeds."));
    EXPECT_EQ(store->data().facts.size(), 1);
    EXPECT_TRUE(test::logText().contains(QStringLiteral("Memory: Could not")));

    ASSERT_TRUE(QDir(folder.path()).rmdir(FileMemoryStore::fileName));
    store->addEpisode(QStringLiteral("Ada set up Ixo."));
    const MemoryData reread = open()->data();
    EXPECT_EQ(textsOf(reread.facts), QStringList{QStringLiteral("Ada's shop is in Leeds.")});
    EXPECT_EQ(reread.episodes.size(), 1);
}

TEST_F(MemoryStoreTest, WipeEmptiesBothFilesAndReportsAFailedWrite) {
    const QString placesPath = folder.filePath(FilePlaceStore::fileName);
    ASSERT_TRUE(test::writeBytes(placesPath, test::knowledgeData(QStringLiteral("places.json"))));
    ASSERT_TRUE(test::writeBytes(path(), test::knowledgeData(QStringLiteral("memory.json"))));
    FilePlaceStore known(placesPath);
    ASSERT_EQ(known.places().size(), 2);
    FileMemoryStore store(folder.path(), &known);
    int changes = 0;
    QObject::connect(&store, &FileMemoryStore::changed, [&] { ++changes; });

    EXPECT_TRUE(test::outcome(store.wipe()));
    EXPECT_EQ(test::readBytes(path()),
              QByteArray("{\n  \"episodes\" : [],\n  \"facts\" : [],\n  \"profile\" : \"\"\n}"));
    EXPECT_EQ(test::readBytes(placesPath), QByteArray("[]"));
    EXPECT_TRUE(known.places().isEmpty());
    EXPECT_EQ(store.data(), MemoryData{});
    EXPECT_EQ(changes, 1);

    // The places' file cannot be written: the wipe says so.
    ASSERT_TRUE(QFile::remove(placesPath));
    ASSERT_TRUE(QDir(folder.path()).mkdir(FilePlaceStore::fileName));
    const FileIO::WriteResult failed = test::outcome(store.wipe());
    EXPECT_FALSE(failed);
    EXPECT_TRUE(failed.error.contains(FilePlaceStore::fileName)) << failed.error.toStdString();
}

// A file holds what the store would never keep (written by hand, by an older copy, or grown
// without bound): read back, it keeps as much as the store keeps, cut where the store cuts, and
// nothing is lost below the bounds. The store's own changes are cut the same way.
TEST_F(MemoryStoreTest, AFileBeyondTheBoundsLoadsCutToThemAndChangesAreCutAlike) {
    const qsizetype profileMax = FileMemoryStore::maxProfileCharacters;
    const qsizetype entryMax = FileMemoryStore::maxEntryCharacters;
    // Four characters of two units each, then plain letters: a cut must not split a pair.
    const QString wide = QStringLiteral("\U0001F6B2");
    const auto longText = [&](qsizetype characters) {
        return QString(wide).repeated(4) + QString(characters - 4, QLatin1Char('a'));
    };
    const auto write = [&](const QString& profile, int facts, const QString& factText, int episodes,
                           const QString& summary) {
        QJsonArray factList, episodeList;
        for (int i = 0; i < facts; ++i)
            factList.append(QJsonObject{{QStringLiteral("created"), "2026-11-02T08:30:00Z"},
                                        {QStringLiteral("id"), QStringLiteral("f%1").arg(i)},
                                        {QStringLiteral("text"), factText}});
        for (int i = 0; i < episodes; ++i)
            episodeList.append(QJsonObject{{QStringLiteral("date"), "2026-12-11T09:00:00Z"},
                                           {QStringLiteral("id"), QStringLiteral("e%1").arg(i)},
                                           {QStringLiteral("summary"), summary}});
        const QJsonObject memory{{QStringLiteral("episodes"), episodeList},
                                 {QStringLiteral("facts"), factList},
                                 {QStringLiteral("profile"), profile}};
        ASSERT_TRUE(test::writeBytes(path(), QJsonDocument(memory).toJson()));
    };
    struct Case {
        const char* what;
        qsizetype profile; // characters stored
        int facts;
        qsizetype fact;
        int episodes;
        qsizetype summary;
    };
    const Case cases[] = {
        {"everything at its bound", profileMax, FileMemoryStore::maxFacts, entryMax,
         FileMemoryStore::maxEpisodes, entryMax},
        {"one past every bound", profileMax + 1, FileMemoryStore::maxFacts + 1, entryMax + 1,
         FileMemoryStore::maxEpisodes + 1, entryMax + 1},
        // Megabytes of profile: read, cut, and never put whole into the models' block.
        {"a profile of millions of characters", 3'000'000, 2, 10, 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(longText(c.profile), c.facts, longText(c.fact), c.episodes, longText(c.summary));
        auto store = open();
        const MemoryData& data = store->data();
        EXPECT_EQ(data.profile, longText(std::min(c.profile, profileMax)));
        ASSERT_EQ(data.facts.size(), std::min(c.facts, FileMemoryStore::maxFacts));
        // The newest entries are the ones kept, as when the store drops the oldest.
        EXPECT_EQ(data.facts.last().id, QStringLiteral("f%1").arg(c.facts - 1));
        EXPECT_EQ(data.facts.first().text, longText(std::min(c.fact, entryMax)));
        ASSERT_EQ(data.episodes.size(), std::min(c.episodes, FileMemoryStore::maxEpisodes));
        EXPECT_EQ(data.episodes.last().id, QStringLiteral("e%1").arg(c.episodes - 1));
        EXPECT_EQ(data.episodes.first().summary, longText(std::min(c.summary, entryMax)));
        EXPECT_LT(store->contextBlock(60, 8).size(), 200'000);
        // Kept, not set aside as damaged: the next write holds what was read.
        store->addEpisode(QStringLiteral("Ada checked her memory."));
        EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("*.damaged-*")}), QStringList());
        EXPECT_EQ(open()->data(), store->data());
        ASSERT_TRUE(QFile::remove(path()));
    }

    // The store's own changes.
    auto store = open();
    store->setProfile(longText(profileMax + 500));
    EXPECT_EQ(store->profile(), longText(profileMax));
    EXPECT_EQ(store->addFact(longText(entryMax + 1)), longText(entryMax));
    store->addEpisode(longText(entryMax + 1));
    EXPECT_EQ(store->data().episodes.last().summary, longText(entryMax));
}
