/*
 * Makes gtest show Qt values and the program's enums readably when a comparison fails. gtest finds
 * PrintTo through the namespace of the printed type, so the Qt overloads stand in the global
 * namespace and the enum template in zorvik, beside the enums. That template asks the matching
 * EnumName for a name and falls back on the plain number.
 */
#pragma once

#include "config/AutoDialSettings.h"
#include "config/ImportSettings.h"
#include "config/ReportSettings.h"
#include "core/View.h"
#include "platform/Failure.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>
#include <type_traits>

// Readable Qt values in test failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[';
    // The separator goes before each item but the first: a and b print as ["a", "b"], and an empty
    // list as [].
    for (qsizetype i = 0; i < list.size(); ++i)
        *os << (i ? ", " : "") << '"' << list.at(i).toStdString() << '"';
    *os << ']';
}

// The bytes are written unescaped, so a CR LF in the value also breaks the line in the failure
// message.
inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << '"' << bytes.toStdString() << '"';
}

namespace zorvik {

// The names of the choices and kinds the tests compare, for a failure
// message; nullptr for a number no name has (a file may hold one).
inline const char *EnumName(AutoDialUse value)
{
    // Neither this switch nor those below have a default, so a compiler that warns about unhandled
    // enumerators can point out a new one. Until it gets its case here, it prints as a bare
    // number.
    switch (value) {
    case AutoDialUse::NoneChosen: return "AutoDialUse::NoneChosen";
    case AutoDialUse::Yes: return "AutoDialUse::Yes";
    case AutoDialUse::No: return "AutoDialUse::No";
    }
    return nullptr;
}

inline const char *EnumName(LinkType value)
{
    switch (value) {
    // NoneChosen occurs in several of these enums, so each string carries the type's name as well.
    case LinkType::NoneChosen: return "LinkType::NoneChosen";
    case LinkType::DialUp: return "LinkType::DialUp";
    case LinkType::Permanent: return "LinkType::Permanent";
    }
    return nullptr;
}

inline const char *EnumName(DialTime value)
{
    switch (value) {
    case DialTime::NoneChosen: return "DialTime::NoneChosen";
    case DialTime::Every10Minutes: return "DialTime::Every10Minutes";
    case DialTime::Every15Minutes: return "DialTime::Every15Minutes";
    case DialTime::Every20Minutes: return "DialTime::Every20Minutes";
    case DialTime::Every30Minutes: return "DialTime::Every30Minutes";
    case DialTime::Every45Minutes: return "DialTime::Every45Minutes";
    case DialTime::EveryHour: return "DialTime::EveryHour";
    case DialTime::Every90Minutes: return "DialTime::Every90Minutes";
    case DialTime::FixedTimes: return "DialTime::FixedTimes";
    }
    return nullptr;
}

inline const char *EnumName(DownloadChoice value)
{
    switch (value) {
    case DownloadChoice::NoneChosen: return "DownloadChoice::NoneChosen";
    case DownloadChoice::Nothing: return "DownloadChoice::Nothing";
    case DownloadChoice::AllMail: return "DownloadChoice::AllMail";
    case DownloadChoice::ZorvikMail: return "DownloadChoice::ZorvikMail";
    }
    return nullptr;
}

inline const char *EnumName(ImportActionChoice value)
{
    switch (value) {
    case ImportActionChoice::NoneChosen: return "ImportActionChoice::NoneChosen";
    case ImportActionChoice::Move: return "ImportActionChoice::Move";
    case ImportActionChoice::Unzip: return "ImportActionChoice::Unzip";
    case ImportActionChoice::MailIn: return "ImportActionChoice::MailIn";
    }
    return nullptr;
}

inline const char *EnumName(MailProtocol value)
{
    switch (value) {
    case MailProtocol::Pop3: return "MailProtocol::Pop3";
    case MailProtocol::Imap: return "MailProtocol::Imap";
    }
    return nullptr;
}

inline const char *EnumName(ReportOption value)
{
    switch (value) {
    case ReportOption::SendSessionLog: return "ReportOption::SendSessionLog";
    case ReportOption::SendMailCopy: return "ReportOption::SendMailCopy";
    }
    return nullptr;
}

inline const char *EnumName(FailureKind value)
{
    switch (value) {
    case FailureKind::Temporary: return "FailureKind::Temporary";
    case FailureKind::Permanent: return "FailureKind::Permanent";
    case FailureKind::Local: return "FailureKind::Local";
    case FailureKind::Settings: return "FailureKind::Settings";
    }
    return nullptr;
}

inline const char *EnumName(Page value)
{
    switch (value) {
    case Page::Status: return "Page::Status";
    case Page::Settings: return "Page::Settings";
    case Page::Export: return "Page::Export";
    case Page::Import: return "Page::Import";
    case Page::AutoDial: return "Page::AutoDial";
    case Page::Report: return "Page::Report";
    case Page::Extra: return "Page::Extra";
    }
    return nullptr;
}

// Every enum of the program prints as its number (gtest would show a scoped
// enum's raw bytes), after its name where one is listed above.
template <typename Enum>
requires std::is_enum_v<Enum>
void PrintTo(const Enum &value, std::ostream *os)
{
    // The cast to long long matters for an enum stored in a char-sized type, which the stream
    // would otherwise write as a character.
    const auto number = static_cast<long long>(static_cast<std::underlying_type_t<Enum>>(value));
    // An enum without an EnumName overload still compiles: this block is dropped and only the
    // number is printed.
    if constexpr (requires { EnumName(value); }) {
        if (const char *name = EnumName(value)) {
            *os << name << " (" << number << ')';
            // Without this return the number would be printed a second time after the named form.
            return;
        }
    }
    *os << number;
}

} // namespace zorvik
