#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

namespace ixo::test {

// A file manager of our own on its own connection to the session bus
// (org.freedesktop.FileManager1 at /org/freedesktop/FileManager1): it writes down every
// ShowItems call's addresses and shows nothing. Only for private test buses.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    explicit FakeFileManager(QObject* parent = nullptr);
    ~FakeFileManager() override;

    // Takes the file manager's name on the session bus; false when it could not.
    bool start();

    // The addresses of each ShowItems call, in order.
    QList<QStringList> shown;

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& startupId);
    void ShowFolders(const QStringList& uris, const QString& startupId);

private:
    QString connectionName;
    QDBusConnection connection;
};

} // namespace ixo::test
