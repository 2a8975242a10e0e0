#pragma once

#include <QLocale>

namespace ixo::test {

// The process's default locale, `locale` for as long as this lives and then the one before:
// texts and pictures of later tests are not drawn in a language a test chose.
class DefaultLocale {
public:
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(previous); }
    DefaultLocale(const DefaultLocale&) = delete;
    DefaultLocale& operator=(const DefaultLocale&) = delete;

    void set(const QLocale& locale) { QLocale::setDefault(locale); }

private:
    const QLocale previous;
};

} // namespace ixo::test
