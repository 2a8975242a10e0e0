// The Memory page over the real memory and place stores in a temporary support folder: the
// texts of facts and sites, adding (trimmed, blank refused with the text kept, a duplicate in
// another case adding nothing), removing by id, forgetting a site, and the erase, which empties
// both files and nothing else in the folder.
#include "pages/MemoryPageModel.h"

#include "base/AppPaths.h"
#include "knowledge/FileMemoryStore.h"
#include "knowledge/FilePlaceStore.h"
#include "support/Dates.h"
#include "support/LogFolder.h"
#include "support/NewYork.h"
#include "support/VirtualClock.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace ixo {
namespace {

using test::newYork;

Place page(const char* url, const char* title, const QDateTime& seen, int looks = 1) {
    static int next = 0;
    Place place;
    place.id = QStringLiteral("%1").arg(++next, 8, 10, QLatin1Char('0'));
    place.url = QString::fromLatin1(url);
    place.host = QUrl(place.url).host();
    place.title = QString::fromUtf8(title);
    place.looks = looks;
    place.tasks = 1;
    place.firstSeen = seen;
    place.lastSeen = seen;
    return place;
}

// A site of `count` titled pages, the first the best.
PlaceSite siteOf(int count) {
    PlaceSite site;
    site.host = QStringLiteral("shop.acme.com");
    site.name = QStringLiteral("Acme");
    for (int i = 1; i <= count; ++i)
        site.pages << page(qPrintable(QStringLiteral("https://shop.acme.com/p%1").arg(i)),
                           qPrintable(QStringLiteral("Page %1 - Acme").arg(i)), QDateTime());
    return site;
}

TEST(MemoryTextsTest, PlaceDetailNamesThreePagesAndCountsTheRest) {
    const struct {
        int pages;
        const char* detail;
    } cases[] = {
        {1, "Page 1"},
        {2, "Page 1 \u00B7 Page 2"},
        {3, "Page 1 \u00B7 Page 2 \u00B7 Page 3"},
        {4, "Page 1 \u00B7 Page 2 \u00B7 Page 3 \u00B7 and 1 more"},
        {5, "Page 1 \u00B7 Page 2 \u00B7 Page 3 \u00B7 and 2 more"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MemoryTexts::placeDetail(siteOf(c.pages)), QString::fromUtf8(c.detail))
            << c.pages << " pages";
}

TEST(MemoryTextsTest, AnUntitledPageIsNamedByItsAddressKey) {
    PlaceSite site = siteOf(2);
    site.pages[1].title.clear();
    site.pages[1].url = QStringLiteral("https://WWW.Shop.Acme.com/Orders/?b=2&a=1");
    const QString detail = MemoryTexts::placeDetail(site);
    EXPECT_EQ(detail, QStringLiteral("Page 1 \u00B7 ") + PlaceStore::key(site.pages[1].url));
    EXPECT_FALSE(detail.endsWith(QStringLiteral("\u00B7 ")));
    EXPECT_FALSE(PlaceStore::key(site.pages[1].url).isEmpty());
}

TEST(MemoryTextsTest, CountsArePlainDigitsAndAddNeedsMoreThanSpacesAndTabs) {
    EXPECT_EQ(MemoryTexts::factsTitle(0), QStringLiteral("Things Ixo knows \u00B7 0"));
    EXPECT_EQ(MemoryTexts::factsTitle(1234), QStringLiteral("Things Ixo knows \u00B7 1234"));
    EXPECT_EQ(MemoryTexts::placesTitle(0), QStringLiteral("Places Ixo knows \u00B7 0"));
    const struct {
        const char* typed;
        bool enabled;
    } cases[] = {{"", false},   {"   ", false}, {"\t \t", false},
                 {" a ", true}, {"x", true},    {"\n", true}};
    for (const auto& c : cases)
        EXPECT_EQ(MemoryTexts::canAdd(QString::fromLatin1(c.typed)), c.enabled)
            << '"' << c.typed << '"';
}

class MemoryPageModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        support = temp.filePath(QStringLiteral("support"));
        ASSERT_TRUE(QDir().mkpath(support));
        AppPaths::overrideSupport(temp.filePath(QStringLiteral("log")));
        places = std::make_unique<FilePlaceStore>(support + QStringLiteral("/places.json"));
        memory = std::make_unique<FileMemoryStore>(support, places.get());
        model = std::make_unique<MemoryPageModel>(memory.get(), places.get(), newYork, clock);
    }

    QStringList factTexts() const {
        QStringList texts;
        for (const QVariant& fact : model->facts())
            texts << fact.toMap().value(QStringLiteral("text")).toString();
        return texts;
    }

    QJsonDocument read(const QString& name) const {
        QFile file(QDir(support).filePath(name));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll());
    }

    // Every file under the support folder with its bytes.
    QMap<QString, QByteArray> files() const {
        QMap<QString, QByteArray> all;
        QDirIterator it(support, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) all.insert(path, file.readAll());
        }
        return all;
    }

    void type(const QString& text) {
        model->setNewFact(text);
        model->add();
    }

    test::VirtualClock clock{test::utc("2026-03-02T14:00:00Z")};
    test::LogFolder temp;
    QString support;
    std::unique_ptr<FilePlaceStore> places;
    std::unique_ptr<FileMemoryStore> memory;
    std::unique_ptr<MemoryPageModel> model;
};

TEST_F(MemoryPageModelTest, AddingTrimsRefusesBlanksAndDuplicatesAndShowsTheNewestFirst) {
    int changes = 0;
    QObject::connect(model.get(), &MemoryPageModel::memoryChanged, [&] { ++changes; });

    type(QStringLiteral("  Maya is my sister \n"));
    EXPECT_EQ(model->newFact(), QString()) << "the field empties";
    type(QStringLiteral("Standup is at 9:30"));
    EXPECT_EQ(factTexts(), QStringList({"Standup is at 9:30", "Maya is my sister"}));
    EXPECT_EQ(model->factsTitle(), QStringLiteral("Things Ixo knows \u00B7 2"));
    EXPECT_EQ(changes, 2);

    // Blank: nothing stored, and what was typed stays in the field.
    for (const char* blank : {"   ", "\t", " \n "}) {
        type(QString::fromLatin1(blank));
        EXPECT_EQ(model->newFact(), QString::fromLatin1(blank));
    }
    EXPECT_EQ(memory->data().facts.size(), 2);

    // The same fact in other letters: no new row, yet the field empties.
    type(QStringLiteral("MAYA IS MY SISTER"));
    EXPECT_EQ(model->newFact(), QString());
    EXPECT_EQ(factTexts(), QStringList({"Standup is at 9:30", "Maya is my sister"}));

    // What was shown is what a store reading the file again finds.
    FileMemoryStore reread(support);
    EXPECT_EQ(reread.data().facts, memory->data().facts);
}

TEST_F(MemoryPageModelTest, RemovingTakesOnlyTheFactWithThatId) {
    MemoryData data;
    data.facts = {{QStringLiteral("aaaa0001"), QStringLiteral("Likes tea"), clock.wallNow()},
                  {QStringLiteral("aaaa0002"), QStringLiteral("Likes tea"), clock.wallNow()},
                  {QStringLiteral("aaaa0003"), QStringLiteral("Drives a van"), clock.wallNow()}};
    memory->setData(data);
    model->removeFact(QStringLiteral("aaaa0002"));
    ASSERT_EQ(memory->data().facts.size(), 2);
    EXPECT_EQ(memory->data().facts[0].id, QStringLiteral("aaaa0001"));
    EXPECT_EQ(memory->data().facts[1].id, QStringLiteral("aaaa0003"));
    model->removeFact(QStringLiteral("AAAA0001"));
    EXPECT_EQ(memory->data().facts.size(), 2) << "ids are compared exactly";
    EXPECT_EQ(FileMemoryStore(support).data().facts, memory->data().facts);
}

TEST_F(MemoryPageModelTest, SitesShowTheirPagesAndLastUseAndForgettingOneSavesTheRest) {
    EXPECT_EQ(model->placesTitle(), QStringLiteral("Places Ixo knows \u00B7 0"));
    EXPECT_TRUE(model->places().isEmpty());

    const QDateTime yesterday = clock.wallNow().addDays(-1);
    const QDateTime lastWeek = clock.wallNow().addDays(-3);
    places->setPlaces({page("https://shop.acme.com/orders", "Orders - Acme", yesterday, 9),
                       page("https://shop.acme.com/cart", "", lastWeek, 2),
                       page("https://mail.example.org/inbox", "Inbox | Example Mail", lastWeek, 4),
                       page("https://docs.example.net/a", "Guide", lastWeek, 1)});
    places->save();
    const QVariantList sites = model->places();
    ASSERT_EQ(sites.size(), 3);
    EXPECT_EQ(model->placesTitle(), QStringLiteral("Places Ixo knows \u00B7 3"));
    const QVariantMap acme = sites[0].toMap();
    EXPECT_EQ(acme[QStringLiteral("host")], QStringLiteral("shop.acme.com"));
    EXPECT_EQ(acme[QStringLiteral("lastUsed")], QStringLiteral("Last used yesterday"));
    EXPECT_EQ(acme[QStringLiteral("detail")], QStringLiteral("Orders \u00B7 shop.acme.com/cart"));
    EXPECT_EQ(sites[1].toMap()[QStringLiteral("lastUsed")], QStringLiteral("Last used 3 days ago"));

    int changes = 0;
    QObject::connect(model.get(), &MemoryPageModel::placesChanged, [&] { ++changes; });
    model->forgetSite(QStringLiteral("shop.acme.com"));
    EXPECT_EQ(changes, 1);
    QStringList hosts;
    for (const QVariant& site : model->places())
        hosts << site.toMap()[QStringLiteral("host")].toString();
    EXPECT_EQ(hosts, QStringList({"mail.example.org", "docs.example.net"}));
    EXPECT_EQ(FilePlaceStore(support + QStringLiteral("/places.json")).places().size(), 2)
        << "both pages of the host went, and the file says so";
}

TEST_F(MemoryPageModelTest, EraseEmptiesBothFilesAndNothingElseAndCancelKeepsAll) {
    memory->setProfile(QStringLiteral("Ada writes software in Lisbon."));
    memory->addEpisode(QStringLiteral("Booked a table for two."));
    type(QStringLiteral("Maya is my sister"));
    places->setPlaces({page("https://shop.acme.com/orders", "Orders - Acme", clock.wallNow())});
    places->save();
    // The neighbours the erase must leave alone.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QDir(support).mkpath(QFileInfo(QDir(support).filePath(name)).path());
        QFile file(QDir(support).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(QStringLiteral("ixo.log"), "User said: book a table\n");
    write(QStringLiteral("Workflows/w1.json"), "{\"id\":\"w1\"}");
    write(QStringLiteral("Routines/Activity/2026-03-01.jsonl"), "{}\n");
    write(QStringLiteral("automations.json"), "[]");

    const MemoryData before = memory->data();
    const QMap<QString, QByteArray> filesBefore = files();
    model->askToErase();
    EXPECT_TRUE(model->confirmingErase());
    model->cancelErase();
    EXPECT_FALSE(model->confirmingErase());
    EXPECT_EQ(memory->data(), before);
    EXPECT_EQ(files(), filesBefore);

    model->askToErase();
    model->confirmErase();
    EXPECT_FALSE(model->confirmingErase());
    EXPECT_EQ(model->about(), MemoryTexts::emptyProfile);
    EXPECT_TRUE(model->facts().isEmpty());
    EXPECT_EQ(model->factsTitle(), QStringLiteral("Things Ixo knows \u00B7 0"));
    EXPECT_EQ(model->placesTitle(), QStringLiteral("Places Ixo knows \u00B7 0"));

    const QJsonObject stored = read(QStringLiteral("memory.json")).object();
    EXPECT_EQ(stored[QStringLiteral("profile")].toString(), QString());
    EXPECT_TRUE(stored[QStringLiteral("facts")].toArray().isEmpty());
    EXPECT_TRUE(stored[QStringLiteral("episodes")].toArray().isEmpty());
    EXPECT_TRUE(read(QStringLiteral("places.json")).isArray());
    EXPECT_TRUE(read(QStringLiteral("places.json")).array().isEmpty());

    QMap<QString, QByteArray> filesAfter = files();
    QMap<QString, QByteArray> others = filesBefore;
    for (const char* erased : {"memory.json", "places.json"}) {
        others.remove(QDir(support).filePath(QString::fromLatin1(erased)));
        filesAfter.remove(QDir(support).filePath(QString::fromLatin1(erased)));
    }
    EXPECT_EQ(filesAfter, others) << "nothing else in the folder changes";
}

TEST_F(MemoryPageModelTest, AnEmptyProfileShowsItsTextBesideExistingFacts) {
    type(QStringLiteral("Maya is my sister"));
    EXPECT_FALSE(model->hasProfile());
    EXPECT_EQ(model->about(), MemoryTexts::emptyProfile);
    EXPECT_EQ(factTexts(), QStringList({"Maya is my sister"}));
    memory->setProfile(QStringLiteral("Ada writes software."));
    EXPECT_TRUE(model->hasProfile());
    EXPECT_EQ(model->about(), QStringLiteral("Ada writes software."));
}

TEST_F(MemoryPageModelTest, WithoutStoresThePageShowsNothingLearnedAndActionsDoNothing) {
    MemoryPageModel bare(nullptr, nullptr, newYork, clock);
    bare.setNewFact(QStringLiteral("Something"));
    bare.add();
    bare.removeFact(QStringLiteral("aaaa0001"));
    bare.forgetSite(QStringLiteral("shop.acme.com"));
    bare.confirmErase();
    EXPECT_EQ(bare.factsTitle(), QStringLiteral("Things Ixo knows \u00B7 0"));
    EXPECT_EQ(bare.placesTitle(), QStringLiteral("Places Ixo knows \u00B7 0"));
    EXPECT_EQ(bare.about(), MemoryTexts::emptyProfile);
}

} // namespace
} // namespace ixo
