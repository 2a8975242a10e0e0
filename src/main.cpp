#include "app/Entry.h"

int main(int argc, char** argv) {
    return ixo::Entry::run(argc, argv);
}
