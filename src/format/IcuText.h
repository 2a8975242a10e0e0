#pragma once

#include <QString>

#include <unicode/unistr.h>

// Text between Qt and ICU, which share UTF-16: for the folders that link ICU.
namespace ixo::IcuText {

inline icu::UnicodeString from(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

inline QString toQString(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace ixo::IcuText
