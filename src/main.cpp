#include "app/Entry.h"

#include <QtQml/qqmlextensionplugin.h>

// The views' QML module is linked in statically; this makes it known to every QML engine.
Q_IMPORT_QML_PLUGIN(IxoPlugin)

int main(int argc, char** argv) {
    return ixo::Entry::run(argc, argv);
}
