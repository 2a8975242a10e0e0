#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace ixo {

// A web page on which the program worked for the user, merged across tasks.
struct Place {
    QString id;           // 8 lower-case hexadecimal digits
    QString url;          // the cleaned address last seen (PlaceStore::clean)
    QString host;         // lower case, without a leading "www."
    QString title;        // the last non-empty title seen, as seen
    QStringList requests; // up to 3 requests of tasks that used the page, newest first
    int looks = 0;        // samples that found the page in front, over all tasks
    int tasks = 0;        // tasks that used it
    int ended = 0;        // tasks that ended on it
    QDateTime firstSeen;
    QDateTime lastSeen; // end of the last task that used it

    bool operator==(const Place&) const = default;
};

// The places of one host, made on demand.
struct PlaceSite {
    QString host;
    QString name;       // PlaceStore::siteName over its pages' titles
    QList<Place> pages; // best score first
    double score = 0;   // the sum of its pages' scores
    QDateTime lastSeen; // the latest of its pages'

    // `place`'s title without the site's name and the separator beside it; the whole title
    // when nothing else is left.
    QString shortTitle(const Place& place) const;
    // The address to open for the site as a whole: its shallowest page when that is less than
    // two levels deep, else the host's front page.
    QString home() const;
};

} // namespace ixo
