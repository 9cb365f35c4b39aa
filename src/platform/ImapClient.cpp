/*
 * Speaks IMAP over a line channel: send writes a tagged command, finish reads until the answer
 * with that tag, and takeUntagged sorts what comes in between into the Reply, the capabilities and
 * the folder state. readResponse joins lines and literals into one text, but streams a message
 * body straight to its file. A caller logs in with connectAndLogin, opens a folder, then works by
 * UID; idle, waitForNews and done belong together in that order. Refusals and broken protocol are
 * thrown as ProtocolError, whose kind says whether a later try may help.
 */
#include "platform/ImapClient.h"

#include "platform/LineChannel.h"
#include "platform/Sasl.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <optional>

namespace zorvik {

namespace {

// The most readLiteral asks of the channel in one read. The message deadline is extended after
// each part.
constexpr qsizetype BodyPart = 64 * 1024;
// streamLiteral gathers this much before it writes to the disk.
constexpr qsizetype WriteBlock = 256 * 1024;
// A response held in memory (a listing, a header) may be this long.
constexpr qsizetype MaxResponse = 2 * MaxLineBytes;

[[noreturn]] void WriteFailed(const QFile &file)
{
    throw ProtocolError(QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString()),
                        FailureKind::Local);
}

// One piece of a response: an atom (NIL, numbers, flags, BODY[...]), a
// string (quoted or a literal) or a parenthesised list.
struct Item {
    // The kind tells NIL, an atom, from an empty string. takeUntagged relies on it to know whether
    // a body or header was really sent.
    enum class Kind { Atom, String, List } kind = Kind::Atom;
    QByteArray text;
    QList<Item> list;
};

// Reads items from a response as readResponse leaves it, with literals still in place behind their
// "{n}" and line end. It holds a reference, so the text must outlive the parser.
class Parser {
public:
    explicit Parser(const QByteArray &text, qsizetype from = 0) : s_(text), i_(from) {}

    bool atEnd()
    {
        skipSpaces();
        return i_ >= s_.size();
    }
    // Returns nothing at the end of the text and also at a closing parenthesis, which is how the
    // loop over an inner list ends. "(UID 7 RFC822.SIZE 120)" comes back as one list of four
    // atoms.
    std::optional<Item> next()
    {
        skipSpaces();
        if (i_ >= s_.size() || s_.at(i_) == ')')
            return std::nullopt;
        Item item;
        const char c = s_.at(i_);
        if (c == '(') {
            ++i_;
            item.kind = Item::Kind::List;
            while (std::optional<Item> inner = next())
                item.list.append(*inner);
            if (i_ < s_.size())
                ++i_; // the closing parenthesis
        } else if (c == '"') {
            item.kind = Item::Kind::String;
            for (++i_; i_ < s_.size() && s_.at(i_) != '"'; ++i_) {
                // A backslash is dropped and the character after it taken as it is, so an escaped
                // quote does not end the string.
                if (s_.at(i_) == '\\' && i_ + 1 < s_.size())
                    ++i_;
                item.text += s_.at(i_);
            }
            ++i_;
        } else if (c == '{') {
            item.kind = Item::Kind::String;
            const qsizetype close = s_.indexOf('}', i_);
            // The '+' of a non-synchronising literal is no part of the number: "{3+}" is 3, like
            // "{3}". Without a closing brace the item is empty and the parser stands at the end.
            const qsizetype size = close < 0 ? 0 : s_.mid(i_ + 1, close - i_ - 1).replace('+', "").toLongLong();
            const qsizetype start = close < 0 ? s_.size() : close + 3; // after "}\r\n"
            item.text = s_.mid(start, size);
            i_ = start + size;
        } else {
            // Spaces and parentheses inside brackets belong to the atom, so "BODY[HEADER.FIELDS
            // (FROM)]" stays in one piece.
            int depth = 0;
            const qsizetype start = i_;
            for (; i_ < s_.size(); ++i_) {
                const char d = s_.at(i_);
                if (d == '[')
                    ++depth;
                else if (d == ']')
                    --depth;
                else if (depth <= 0 && (d == ' ' || d == '(' || d == ')'))
                    break;
            }
            item.text = s_.mid(start, i_ - start);
        }
        return item;
    }

private:
    void skipSpaces()
    {
        while (i_ < s_.size() && s_.at(i_) == ' ')
            ++i_;
    }

    const QByteArray &s_;
    qsizetype i_;
};

// The words first..last of a response (last -1: to its end), as the text has them.
QByteArray Section(const QByteArray &text, int first, int last = -1)
{
    // Words are counted from 0 and parted by single spaces. In "a3 OK [READ-ONLY] done",
    // Section(text, 1, 1) is "OK" and Section(text, 2) is "[READ-ONLY] done". A first word past
    // the end gives an empty result.
    qsizetype start = 0;
    for (int k = 0; k < first && start >= 0; ++k) {
        start = text.indexOf(' ', start);
        if (start >= 0)
            ++start;
    }
    if (start < 0)
        return {};
    if (last < 0)
        return text.mid(start);
    // The first search starts at the word itself, each later one just behind the space found
    // before. Running out of spaces means the section reaches the end of the text.
    qsizetype end = start;
    for (int k = first; k <= last && end >= 0; ++k) {
        end = text.indexOf(' ', k == first ? end : end + 1);
    }
    return text.mid(start, end < 0 ? -1 : end - start);
}

// The response code of a status response ("OK [UIDVALIDITY 3] ..."): the
// words inside the brackets.
QList<QByteArray> ResponseCode(const QByteArray &text)
{
    const qsizetype open = text.indexOf('[');
    const qsizetype space = text.indexOf(' ');
    // The bracket must open the text or follow its first word directly. In "OK [UIDNEXT 9]" the
    // space is at 2 and the bracket at 3, which passes; a bracket further on is part of the
    // human-readable text and not a code.
    if (open < 0 || (space >= 0 && open > space + 1))
        return {};
    const qsizetype close = text.indexOf(']', open);
    return text.mid(open + 1, close < 0 ? -1 : close - open - 1).split(' ');
}

// Anything that is not an unsigned 32-bit number gives 0. IMAP never uses 0 as a UID or
// UIDVALIDITY, so callers take it as "none".
quint32 Number(const QByteArray &text)
{
    bool ok = false;
    const quint32 n = text.toUInt(&ok);
    return ok ? n : 0;
}

// A name for a command: quoted where it is plain ASCII, else in the modified
// UTF-7 of folder names.
QByteArray Quoted(const QByteArray &text)
{
    QByteArray out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// Printable ASCII stays as it is, except that "&" becomes "&-". Each run of other characters is
// written as the base64 of its UTF-16 between "&" and "-": "Entwürfe" becomes "Entw&APw-rfe".
QByteArray FolderName(const QString &name)
{
    QByteArray out;
    QString run;
    // Closes the current run. It must be called before each plain character and once more at the
    // end, or the run would land in the wrong place or be dropped.
    const auto flush = [&] {
        if (run.isEmpty())
            return;
        QByteArray utf16;
        for (const QChar c : run) {
            utf16 += char(c.unicode() >> 8);
            utf16 += char(c.unicode() & 0xff);
        }
        // This base64 has no padding and writes ',' for '/', as folder names often use '/' between
        // levels.
        out += '&' + utf16.toBase64(QByteArray::OmitTrailingEquals).replace('/', ',') + '-';
        run.clear();
    };
    for (const QChar c : name) {
        if (c.unicode() >= 0x20 && c.unicode() <= 0x7e) {
            flush();
            out += c == QLatin1Char('&') ? QByteArray("&-") : QByteArray(1, char(c.unicode()));
        } else {
            run += c;
        }
    }
    flush();
    return Quoted(out);
}

// Tells whether a text can go into a quoted string of LOGIN: control characters, line ends and the
// bytes of non-ASCII UTF-8 all fail.
bool Plain(const QByteArray &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

// The size a response line announces for the literal that follows it.
std::optional<qint64> LiteralSize(const QByteArray &line)
{
    // With at most 18 digits the number fits a qint64. The longest match is 21 characters, so the
    // last 24 of the line are enough to search.
    static const QRegularExpression literal(QStringLiteral("\\{(\\d{1,18})\\+?\\}$"));
    const QRegularExpressionMatch match = literal.match(QString::fromLatin1(line.right(24)));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}

} // namespace

struct ImapClient::Reply {
    QByteArray status;     // OK, NO or BAD
    QByteArray completion; // the tagged line
    // The UIDs of SEARCH responses, in the server's order and possibly repeated; uidSearch sorts
    // them.
    QList<quint32> search;
    // RFC822.SIZE by UID.
    QHash<quint32, qint64> sizes;
    QByteArray header;
    // Set once the body of the wanted message has come.
    bool fetched = false;
    quint32 wanted = 0; // the UID a FETCH asks for
};

// IMAP AUTHENTICATE: "+ challenge" continuations, the tagged OK once logged
// in, NO or BAD refused. Where the server offers SASL-IR (RFC 4959) the
// initial response rides on the command; else it follows the empty "+".
class ImapSaslExchange final : public SaslExchange {
public:
    explicit ImapSaslExchange(ImapClient &client) : client_(client) {}

    SaslStep start(const QByteArray &mechanism, const QByteArray &initialResponse) override
    {
        if (client_.offers("SASL-IR")) {
            // An empty initial response is sent as "=", so that the server can tell it from none
            // at all.
            tag_ = client_.send("AUTHENTICATE " + mechanism + ' ' +
                                (initialResponse.isEmpty() ? QByteArray("=") : initialResponse.toBase64()));
            return step();
        }
        tag_ = client_.send("AUTHENTICATE " + mechanism);
        const SaslStep first = step();
        // Only an empty challenge asks for the initial response. A refusal or a challenge with
        // content goes back to the caller as it is.
        if (first.kind != SaslStep::Kind::Challenge || !first.challenge.isEmpty())
            return first;
        return respond(initialResponse);
    }
    SaslStep respond(const QByteArray &response) override
    {
        client_.channel_.write(response.toBase64() + "\r\n");
        return step();
    }

private:
    // Reads up to the next challenge or the tagged end of AUTHENTICATE, taking in untagged
    // responses on the way. A refusal is returned inside the step and not thrown, so the sign-in
    // code sees it.
    SaslStep step()
    {
        ImapClient::Reply untagged;
        for (;;) {
            const QByteArray response = client_.readResponse(nullptr);
            if (response == "+" || response.startsWith("+ "))
                return {SaslStep::Kind::Challenge, QByteArray::fromBase64(response.mid(2).trimmed()), {}};
            if (response.startsWith("* ")) {
                client_.takeUntagged(response, untagged);
                continue;
            }
            // The space after the tag matters: without it "a1" would also match the answer to
            // "a12".
            if (!response.startsWith(tag_ + ' '))
                client_.outOfTurn(response);
            if (Section(response, 1, 1).toUpper() != "OK")
                return {SaslStep::Kind::Refused, {}, client_.refusal("Login", response, true)};
            // The OK may name what the server offers now.
            client_.takeUntagged("* " + response.mid(tag_.size() + 1), untagged);
            return {SaslStep::Kind::Done, {}, {}};
        }
    }

    ImapClient &client_;
    QByteArray tag_;
};

ImapClient::ImapClient(ImapEvents &events) : events_(events), own_(std::make_unique<LineChannel>()), channel_(*own_) {}

// Works on a transport the caller provides; own_ stays empty.
ImapClient::ImapClient(ImapEvents &events, LineTransport &transport) : events_(events), channel_(transport) {}

ImapClient::~ImapClient() = default;

// UIDVALIDITY 3 and UID 42 give "I 3 42". Both are needed, since a server that changes UIDVALIDITY
// may give the same UID to another message.
QByteArray ImapClient::key(quint32 uidValidity, quint32 uid)
{
    return "I " + QByteArray::number(uidValidity) + ' ' + QByteArray::number(uid);
}

// Works on its own copy of the list and writes neighbours as ranges: 5, 3, 4, 9, 4 is sorted and
// stripped to 3, 4, 5, 9 and becomes "3:5,9". An empty list gives an empty set, which no command
// may carry, so callers return early on one.
QByteArray ImapClient::uidSet(QList<quint32> uids)
{
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    QByteArray set;
    for (qsizetype i = 0; i < uids.size();) {
        qsizetype j = i;
        while (j + 1 < uids.size() && uids.at(j + 1) == uids.at(j) + 1)
            ++j;
        if (!set.isEmpty())
            set += ',';
        set += QByteArray::number(uids.at(i));
        if (j > i)
            set += ':' + QByteArray::number(uids.at(j));
        i = j + 1;
    }
    return set;
}

// takeUntagged stores the names in upper case, so the question is put in upper case too.
bool ImapClient::offers(const QByteArray &capability) const
{
    return capabilities_.contains(capability.toUpper());
}

void ImapClient::refused(const char *what, const QByteArray &completion, bool login)
{
    throw refusal(what, completion, login);
}

// Takes the whole tagged line and builds the error without throwing it; refused throws it, while
// ImapSaslExchange hands it on.
ProtocolError ImapClient::refusal(const char *what, const QByteArray &completion, bool login) const
{
    const QByteArray status = Section(completion, 1, 1).toUpper();
    const QByteArray text = Section(completion, 1);
    // BAD means the server did not accept the command itself, so repeating it does not help; NO
    // may pass with time.
    FailureKind kind = status == "BAD" ? FailureKind::Permanent : FailureKind::Temporary;
    // A refused login is permanent unless its response code names a passing trouble on the server:
    // "a2 NO [UNAVAILABLE] try later" is temporary, and a NO without such a code is permanent.
    if (login) {
        const QList<QByteArray> code = ResponseCode(Section(completion, 2));
        const QByteArray name = code.value(0).toUpper();
        kind = name == "UNAVAILABLE" || name == "INUSE" || name == "LIMIT" || name == "SERVERBUG"
                   ? FailureKind::Temporary
                   : FailureKind::Permanent;
    }
    // With "Login" as what, the text begins "Login refused by", the words FailureCaseOf looks for.
    return ProtocolError(
        QStringLiteral("%1 refused by %2: %3").arg(QLatin1String(what), channel_.peer(), QString::fromLatin1(text)),
        kind, 0, QString::fromLatin1(text));
}

// The literal's bytes in parts as they come; CR LF counts two of its
// octets. A part may run past the literal's end (a transport reads at least
// two bytes): what lies beyond is the rest of the response line. True when
// the literal ended where its line did.
bool ImapClient::readLiteral(qint64 size, const std::function<void(const QByteArray &)> &sink)
{
    // The count left covers the octets still due. With 10 left, a complete line "hello" takes 5
    // and its line end 2, so 3 remain. A size of 0 reads nothing and returns false.
    for (qint64 left = size; left > 0;) {
        bool complete = false;
        QByteArray part = channel_.readPart(std::min<qint64>(left, BodyPart), complete);
        // The time allowed grows with the bytes that arrive, so a large message on a slow line is
        // not cut off while it keeps moving.
        channel_.extendMessageDeadline(settings_.deadlines.allowanceMs(part.size() + 2));
        // What was read beyond the literal is put aside for readResponse, together with whether
        // its line has ended. With 1 octet left, a part "x)" yields "x" and carries ")" over.
        if (part.size() > left) {
            carry_ = part.mid(left);
            carryComplete_ = complete;
            part.truncate(left);
            // The line end belongs to the carried rest, so it must not be counted as part of the
            // literal.
            complete = false;
        } else if (complete && part.size() != left && part.size() + 2 > left) {
            // Here the part is one octet short of what is left, so the literal would have to end
            // between CR and LF: 9 bytes and a line end make 11 where 10 are due.
            throw ProtocolError(QStringLiteral("%1 sent a literal that does not match the %2 octets it announced")
                                    .arg(channel_.peer())
                                    .arg(size));
        }
        left -= part.size();
        if (complete && left == 0) {
            sink(part);
            return true;
        }
        // The channel hands lines over without their end, so the two bytes are put back to keep
        // the message exact.
        if (complete) {
            part += "\r\n";
            left -= 2;
        }
        sink(part);
    }
    return false;
}

// Writes the literal to the file in large blocks and the remainder at the end. A short write is a
// local failure, not one of the server.
void ImapClient::streamLiteral(qint64 size, QFile &out)
{
    QByteArray pending;
    const bool ended = readLiteral(size, [&](const QByteArray &part) {
        pending += part;
        if (pending.size() >= WriteBlock) {
            if (out.write(pending) != pending.size())
                WriteFailed(out);
            pending.clear();
        }
    });
    if (out.write(pending) != pending.size())
        WriteFailed(out);
    // At least the closing parenthesis of the FETCH must follow the body on the same line, so a
    // literal that closes the line means a broken response.
    if (ended)
        throw ProtocolError(QStringLiteral("%1 broke off its response after a message").arg(channel_.peer()));
}

// Runs on the announced size before the first byte of the body is read. Only fetch sets bounds_,
// and without it nothing is checked.
void ImapClient::checkBody(qint64 size)
{
    if (!bounds_)
        return;
    // A maxBytes of 0 sets no maximum, and a size equal to the maximum passes.
    if (bounds_->maxBytes > 0 && size > bounds_->maxBytes)
        throw ProtocolError(QStringLiteral("%1 announced message %2 as %3 bytes, more than the maximum message size "
                                           "of %4 bytes")
                                .arg(channel_.peer())
                                .arg(fetching_)
                                .arg(size)
                                .arg(bounds_->maxBytes))
            .markPastBound();
    // A negative listed size skips this test. MostOctetsFor leaves some room, as the announced
    // size need not equal RFC822.SIZE.
    if (bounds_->listed >= 0 && size > MostOctetsFor(bounds_->listed))
        throw ProtocolError(QStringLiteral("%1 announced message %2 as %3 bytes, far more than the %4 octets of its "
                                           "RFC822.SIZE")
                                .arg(channel_.peer())
                                .arg(fetching_)
                                .arg(size)
                                .arg(bounds_->listed))
            .markPastBound();
    // The room for the whole message is there before its first byte is.
    if (bounds_->beforeWrite)
        bounds_->beforeWrite(size);
}

// Returns one whole response without its last line end. Literals stay in the text behind their
// "{n}" and a line end, just as Parser expects. When fetched is given, the literal of a message
// body goes to that file and streamed is set.
QByteArray ImapClient::readResponse(QFile *fetched, bool *streamed)
{
    static const QRegularExpression body(QStringLiteral("BODY\\[\\] \\{\\d+\\+?\\}$"));
    QByteArray text;
    for (;;) {
        // Begins with what readLiteral read too far. If that rest already ended its line, nothing
        // more is read for it; both carry fields are emptied so that they serve once.
        QByteArray line = std::exchange(carry_, {});
        for (bool complete = std::exchange(carryComplete_, false); !complete;) {
            line += channel_.readPart(MaxLineBytes, complete);
            if (line.size() > MaxLineBytes)
                throw TransportFailure::lineTooLong(channel_.peer());
        }
        text += line;
        const std::optional<qint64> size = LiteralSize(line);
        if (!size)
            return text;
        // Only an untagged response whose line ends in a BODY[] literal is streamed; any other
        // literal is kept in memory.
        if (fetched && text.startsWith("* ") && body.match(QString::fromLatin1(line.right(40))).hasMatch()) {
            checkBody(*size);
            streamLiteral(*size, *fetched);
            // The literal's announcement gives way to an empty quoted string: "BODY[] {1200}"
            // becomes "BODY[] \"\"", and the rest of the line, such as ")", is added by the next
            // round. takeUntagged thus still sees that a body came.
            text.chop(text.size() - text.lastIndexOf('{'));
            text += "\"\"";
            if (streamed)
                *streamed = true;
            continue;
        }
        // Tested on the announced size, before any of the literal is held in memory.
        if (text.size() + *size > MaxResponse)
            throw ProtocolError(
                QStringLiteral("%1 sent a response longer than %2 bytes").arg(channel_.peer()).arg(MaxResponse));
        text += "\r\n";
        if (readLiteral(*size, [&](const QByteArray &part) { text += part; }))
            return text; // the literal closed the response
        // What follows the literal on its line comes with the next read.
    }
}

void ImapClient::noteNews()
{
    // Only a count above the highest one known is news. With 5 known, "* 6 EXISTS" sets news_; the
    // same line again does not.
    if (folder_.exists > knownExists_)
        news_ = true;
    knownExists_ = std::max(knownExists_, folder_.exists);
}

// The response must start with the two characters "* ". Callers with a tagged line put "* " in
// place of its tag, so that its response code is read the same way.
void ImapClient::takeUntagged(const QByteArray &response, Reply &reply)
{
    const QByteArray rest = response.mid(2);
    const QByteArray first = Section(rest, 0, 0).toUpper();
    const QByteArray second = Section(rest, 1, 1).toUpper();
    if (first == "OK" || first == "NO" || first == "BAD" || first == "PREAUTH" || first == "BYE") {
        const QList<QByteArray> code = ResponseCode(Section(rest, 1));
        const QByteArray name = code.value(0).toUpper();
        if (name == "CAPABILITY") {
            // Counted so that connectAndLogin can tell whether the login's answer brought a new
            // list. A new list replaces the old one as a whole.
            ++capabilityLists_;
            capabilities_.clear();
            for (const QByteArray &word : code.mid(1))
                capabilities_.insert(word.toUpper());
        } else if (name == "UIDVALIDITY") {
            folder_.uidValidity = Number(code.value(1));
        } else if (name == "UIDNEXT") {
            folder_.uidNext = Number(code.value(1));
        }
        return;
    }
    if (first == "CAPABILITY") {
        ++capabilityLists_;
        capabilities_.clear();
        for (const QByteArray &word : rest.split(' ').mid(1))
            if (!word.isEmpty())
                capabilities_.insert(word.toUpper());
        return;
    }
    if (first == "SEARCH") {
        // Words that are no UID are passed over: in "(MODSEQ 917)" neither "(MODSEQ" nor "917)"
        // reads as a number.
        for (const QByteArray &word : rest.split(' ').mid(1))
            if (const quint32 uid = Number(word))
                reply.search.append(uid);
        return;
    }
    if (second == "EXISTS") {
        folder_.exists = Number(first);
        noteNews();
        return;
    }
    if (second == "EXPUNGE") {
        if (folder_.exists > 0)
            --folder_.exists;
        // The known count goes down with the folder, or the next arrival would be missed: with 6
        // known and one expunged it is 5, so a new "* 6 EXISTS" counts as news.
        knownExists_ = std::min(knownExists_, folder_.exists);
        return;
    }
    if (second == "FETCH") {
        Parser parser(rest, rest.indexOf('('));
        const std::optional<Item> items = parser.next();
        if (!items || items->kind != Item::Kind::List)
            return;
        quint32 uid = 0;
        bool body = false;
        std::optional<qint64> size;
        std::optional<QByteArray> header;
        // The list holds names and values in turn, in any order the server likes, so everything is
        // gathered before it is judged. A last name without a value is ignored.
        for (qsizetype i = 0; i + 1 < items->list.size(); i += 2) {
            const QByteArray name = items->list.at(i).text.toUpper();
            const Item &value = items->list.at(i + 1);
            // A streamed body appears here as an empty string, while NIL is an atom and counts as
            // no body. The header's name is matched by its start, because the answer to a partial
            // fetch adds the origin, as in "BODY[HEADER]<0>".
            if (name == "UID")
                uid = Number(value.text);
            else if (name == "BODY[]")
                body = value.kind == Item::Kind::String;
            else if (name == "RFC822.SIZE" && value.kind == Item::Kind::Atom)
                size = value.text.toLongLong();
            else if (name.startsWith("BODY[HEADER]") && value.kind == Item::Kind::String)
                header = value.text;
        }
        // A size without its UID cannot be assigned to a message and is dropped.
        if (uid != 0 && size && *size >= 0)
            reply.sizes.insert(uid, *size);
        // A response without a UID is taken as the one asked for; a header of another message is
        // ignored.
        if (header && reply.wanted != 0 && (uid == 0 || uid == reply.wanted))
            reply.header = *header;
        // No single message was asked for, so a body has nowhere to belong.
        if (reply.wanted == 0)
            return;
        // A body under another UID is an error, since by now it may have been written to the
        // wanted message's file.
        if (body && (uid == 0 || uid == reply.wanted))
            reply.fetched = true;
        else if (body)
            throw ProtocolError(
                QStringLiteral("%1 sent message %2 when asked for %3").arg(channel_.peer()).arg(uid).arg(reply.wanted));
    }
}

// Numbers the commands a1, a2 and so on, and returns the tag finish has to wait for. The line goes
// out as given, so names in it must already be quoted.
QByteArray ImapClient::send(const QByteArray &line)
{
    const QByteArray tag = 'a' + QByteArray::number(++tag_);
    channel_.write(tag + ' ' + line + "\r\n");
    return tag;
}

[[noreturn]] void ImapClient::outOfTurn(const QByteArray &response)
{
    throw ProtocolError(
        QStringLiteral("%1 answered out of turn: %2").arg(channel_.peer(), QString::fromLatin1(response.left(200))));
}

// Takes in untagged responses until the one with the tag, and leaves it to the caller to judge OK,
// NO or BAD. A response that is neither untagged nor tagged with this tag throws.
ImapClient::Reply ImapClient::finish(const QByteArray &tag, QFile *fetched, quint32 wanted)
{
    Reply reply;
    reply.wanted = wanted;
    for (;;) {
        bool streamed = false;
        // Once the message is there the file is no longer passed on, so a second body cannot be
        // appended to it.
        const QByteArray response = readResponse(reply.fetched ? nullptr : fetched, &streamed);
        if (response.startsWith("* ")) {
            const bool before = reply.fetched;
            takeUntagged(response, reply);
            // A body was written to the file, but takeUntagged did not recognise it as the wanted
            // message.
            if (streamed && !reply.fetched && !before)
                throw ProtocolError(QStringLiteral("%1 sent a message it was not asked for").arg(channel_.peer()));
            continue;
        }
        if (!response.startsWith(tag + ' '))
            outOfTurn(response);
        reply.completion = response;
        reply.status = Section(response, 1, 1).toUpper();
        // The tagged line may carry a response code such as CAPABILITY. It goes into the client's
        // own state, so the Reply filled here is thrown away.
        Reply scratch;
        takeUntagged("* " + response.mid(tag.size() + 1), scratch);
        return reply;
    }
}

ImapClient::Reply ImapClient::command(const QByteArray &line, QFile *fetched, quint32 wanted)
{
    return finish(send(line), fetched, wanted);
}

// Like command, but throws on NO and BAD. Callers that must look at the refusal first, such as
// move, use command.
ImapClient::Reply ImapClient::expect(const QByteArray &line, const char *what, QFile *fetched, quint32 wanted)
{
    Reply reply = command(line, fetched, wanted);
    if (reply.status != "OK")
        refused(what, reply.completion);
    return reply;
}

// A quoted string takes printable ASCII only. login gets here with other characters only if the
// server offers no AUTHENTICATE PLAIN, so the failure is one of the settings.
QByteArray ImapClient::astring(const QString &text, const char *what)
{
    const QByteArray bytes = text.toUtf8();
    if (!Plain(bytes))
        throw ProtocolError(
            QStringLiteral("The %1 holds characters LOGIN cannot carry, and %2 offers no AUTHENTICATE PLAIN")
                .arg(QLatin1String(what), settings_.host),
            FailureKind::Settings);
    return Quoted(bytes);
}

// With tokens set, SASL sign-in is used and the password plays no part. Otherwise LOGIN is
// preferred; AUTHENTICATE PLAIN steps in when the server forbids LOGIN or when name or password go
// beyond printable ASCII. With LOGIN disabled and no PLAIN offered the login fails for good.
void ImapClient::login(bool underTls)
{
    events_.imapLoginStarted();
    if (settings_.tokens) {
        QStringList mechanisms;
        // "AUTH=" is five characters, so "AUTH=PLAIN" yields the mechanism "PLAIN".
        for (const QByteArray &capability : std::as_const(capabilities_))
            if (capability.startsWith("AUTH="))
                mechanisms += QString::fromLatin1(capability.mid(5));
        ImapSaslExchange exchange(*this);
        mechanism_ = MechanismName(SignInWithToken(
            exchange, mechanisms, {settings_.user, settings_.host, settings_.port, underTls}, *settings_.tokens));
        return;
    }
    const QByteArray user = settings_.user.toUtf8();
    const QByteArray password = settings_.password.toUtf8();
    const bool loginAllowed = !offers("LOGINDISABLED") && Plain(user) && Plain(password);
    Reply reply;
    if (!loginAllowed && offers("AUTH=PLAIN")) {
        const QByteArray tag = send("AUTHENTICATE PLAIN");
        const QByteArray go = readResponse(nullptr);
        // A tagged answer in place of the "+" means the server refused before it saw the password.
        if (go.startsWith(tag + ' '))
            refused("Login", go, true);
        if (!go.startsWith('+'))
            outOfTurn(go);
        // PLAIN wants three fields parted by NUL bytes. The first, the identity to act as, is left
        // empty, so the server derives it from the user.
        channel_.write(QByteArray('\0' + user + '\0' + password).toBase64() + "\r\n");
        reply = finish(tag, nullptr, 0);
        mechanism_ = "PLAIN";
    } else if (offers("LOGINDISABLED")) {
        throw ProtocolError(QStringLiteral("%1 offers no login (LOGIN or AUTHENTICATE PLAIN) on port %2")
                                .arg(settings_.host)
                                .arg(settings_.port),
                            FailureKind::Permanent);
    } else {
        reply =
            command("LOGIN " + astring(settings_.user, "user name") + ' ' + astring(settings_.password, "password"));
        mechanism_ = "LOGIN";
    }
    if (reply.status != "OK")
        refused("Login", reply.completion, true);
}

// Opens the connection, reads the greeting, starts TLS where it applies and logs in, in that
// order. State of an earlier connection is cleared first, so that old capabilities or folder
// counts cannot steer the new one.
void ImapClient::connectAndLogin(const ImapSettings &settings)
{
    settings_ = settings;
    capabilities_.clear();
    folder_ = {};
    news_ = false;
    knownExists_ = 0;
    tag_ = 0;
    idleTag_.clear();
    mechanism_.clear();
    events_.imapStatus(QStringLiteral("Connecting to %1").arg(settings.host));
    // On ImapTlsPort the connection is encrypted from its first byte; on other ports STARTTLS may
    // follow below.
    const Endpoint endpoint{settings.host, settings.port, settings.port == ImapTlsPort, settings.caFile};
    channel_.open(endpoint, settings.timeoutMs, settings.deadlines.sessionMs);
    events_.imapConnected();
    // Greeting, TLS and login together: a trickling server cannot hold the session.
    channel_.setStepDeadline(settings.deadlines.messageFloorMs, QStringLiteral("the greeting and login"));
    bool tls = settings.port == ImapTlsPort;
    try {
        const QByteArray greeting = readResponse(nullptr);
        // PREAUTH means the connection is logged in already, so both STARTTLS and the login are
        // passed over.
        const QByteArray status = Section(greeting, 1, 1).toUpper();
        if (!greeting.startsWith("* ") || (status != "OK" && status != "PREAUTH"))
            throw ProtocolError(QStringLiteral("%1 did not greet with OK: %2")
                                    .arg(settings.host, QString::fromLatin1(greeting.left(200))),
                                FailureKind::Temporary, 0, QString::fromLatin1(greeting));
        Reply scratch;
        takeUntagged(greeting, scratch);
        events_.imapStatus(QStringLiteral("Connected"));
        // Many servers list their capabilities in the greeting, which saves the question.
        if (capabilities_.isEmpty())
            expect("CAPABILITY", "CAPABILITY");
        // TLS is started wherever it is offered. On ImapStartTlsPort it is required: a server
        // without it ends the attempt before name or password are sent.
        if (settings.port != ImapTlsPort && status == "OK" &&
            (offers("STARTTLS") || settings.port == ImapStartTlsPort)) {
            if (!offers("STARTTLS"))
                throw ProtocolError(
                    QStringLiteral("%1 offers no STARTTLS on port %2").arg(settings.host).arg(settings.port),
                    FailureKind::Permanent);
            expect("STARTTLS", "STARTTLS");
            // Only after the server's OK may the TLS handshake begin on the same connection.
            channel_.startTls();
            tls = true;
            events_.imapTlsStarted();
            // What the server offered before TLS counts no more.
            capabilities_.clear();
            expect("CAPABILITY", "CAPABILITY");
        }
        if (status == "OK") {
            // If the count is unchanged after the login, its answer held no new list and the
            // server is asked again below.
            const int before = capabilityLists_;
            login(tls);
            // Many servers name what they offer now in the login's answer.
            if (capabilityLists_ == before)
                expect("CAPABILITY", "CAPABILITY");
        }
    } catch (const Failure &) {
        // A failure part of the way leaves the protocol in an unknown state, so the connection is
        // dropped before the error goes on.
        channel_.abort();
        throw;
    }
    // The step deadline must not run on into the commands that follow.
    channel_.setMessageDeadline(-1);
    events_.imapStatus(QStringLiteral("Logged in"));
}

ImapFolder ImapClient::open(const QString &folder, bool readOnly)
{
    // Emptied first, because takeUntagged fills it while the command runs; values of the folder
    // opened before must not show through.
    folder_ = {};
    const Reply reply = command((readOnly ? "EXAMINE " : "SELECT ") + FolderName(folder));
    if (reply.status != "OK")
        throw ProtocolError(QStringLiteral("The folder %1 cannot be opened on %2: %3")
                                .arg(folder, channel_.peer(), QString::fromLatin1(Section(reply.completion, 1))),
                            FailureKind::Permanent, 0, QString::fromLatin1(reply.completion));
    // Zero means the server named none, and key would then give different messages the same name.
    if (folder_.uidValidity == 0)
        throw ProtocolError(
            QStringLiteral("%1 gives the folder %2 no UIDVALIDITY: its messages cannot be told apart across sessions")
                .arg(channel_.peer(), folder),
            FailureKind::Permanent);
    // A server may grant a SELECT read-only and says so in its answer, as in "a4 OK [READ-ONLY]
    // done".
    folder_.readOnly = readOnly || ResponseCode(Section(reply.completion, 2)).value(0).toUpper() == "READ-ONLY";
    // Messages already in the folder are not news. The EXISTS of the opening may have set news_,
    // so it is cleared here.
    knownExists_ = folder_.exists;
    news_ = false;
    return folder_;
}

ImapFolder ImapClient::select(const QString &folder)
{
    return open(folder, false);
}

ImapFolder ImapClient::examine(const QString &folder)
{
    return open(folder, true);
}

// Returns the UIDs in ascending order and without duplicates, whatever order the server used. The
// criteria go out unchanged.
QList<quint32> ImapClient::uidSearch(const QByteArray &criteria)
{
    channel_.setStepDeadline(settings_.deadlines.messageFloorMs, QStringLiteral("the search"));
    QList<quint32> uids = expect("UID SEARCH " + criteria, "UID SEARCH").search;
    channel_.setMessageDeadline(-1);
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    return uids;
}

QHash<quint32, qint64> ImapClient::sizes(const QList<quint32> &uids)
{
    if (uids.isEmpty())
        return {};
    // A line of a few dozen bytes a message: its time follows from the count.
    channel_.setStepDeadline(settings_.deadlines.messageMs(qint64(uids.size()) * 64), QStringLiteral("the sizes"));
    // The result holds what the server answered, so a UID that no longer exists is simply absent
    // from it.
    const Reply reply = expect("UID FETCH " + uidSet(uids) + " (RFC822.SIZE)", "UID FETCH");
    channel_.setMessageDeadline(-1);
    return reply.sizes;
}

// PEEK leaves the message unread on the server. Only the first MaxLineBytes are asked for, so a
// longer header comes back cut, and the literal stays within MaxResponse. The result is empty when
// the server sends none.
QByteArray ImapClient::header(quint32 uid)
{
    channel_.setStepDeadline(settings_.deadlines.messageMs(MaxLineBytes), QStringLiteral("the header"));
    const Reply reply = expect("UID FETCH " + QByteArray::number(uid) + " (BODY.PEEK[HEADER]<0." +
                                   QByteArray::number(MaxLineBytes) + ">)",
                               "UID FETCH", nullptr, uid);
    channel_.setMessageDeadline(-1);
    return reply.header;
}

// Returns false when the server says OK without sending the message, for instance because it is
// gone; the file then exists but is empty. A refusal throws but leaves the connection usable,
// while a failure during the transfer drops it.
bool ImapClient::fetch(quint32 uid, const QString &file, const MessageBounds &bounds)
{
    events_.imapStatus(QStringLiteral("Retrieving message %1").arg(uid));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        WriteFailed(out);
    // Starts with the least time allowed; readLiteral extends it as the bytes come in.
    channel_.setMessageDeadline(settings_.deadlines.messageFloorMs);
    // bounds_ points at the caller's object, so it has to be cleared on every way out, or a later
    // read would use it after its life.
    bounds_ = &bounds;
    fetching_ = uid;
    const auto outOfStep = [this] {
        bounds_ = nullptr;
        // The rest of the response is still on its way: nothing after it can be read in step.
        channel_.abort();
    };
    Reply reply;
    // Catches every type, since beforeWrite is the caller's function and may throw something other
    // than ProtocolError.
    try {
        reply = command("UID FETCH " + QByteArray::number(uid) + " (BODY.PEEK[])", &out, uid);
    } catch (...) {
        outOfStep();
        throw;
    }
    bounds_ = nullptr;
    if (reply.status != "OK")
        refused("UID FETCH", reply.completion);
    // QFile buffers, so a full disk may show only here. The message counts as fetched only after
    // this.
    if (!out.flush())
        WriteFailed(out);
    channel_.setMessageDeadline(-1);
    return reply.fetched;
}

// Only sets the flag; the messages stay until expunge. With .SILENT the server need not report the
// new flags.
void ImapClient::markDeleted(const QList<quint32> &uids)
{
    if (uids.isEmpty())
        return;
    expect("UID STORE " + uidSet(uids) + " +FLAGS.SILENT (\\Deleted)", "UID STORE");
}

// With UIDPLUS just the named messages go. A plain EXPUNGE removes everything marked deleted in
// the folder, so without UIDPLUS the marked messages are looked up first.
void ImapClient::expunge(const QList<quint32> &uids)
{
    if (uids.isEmpty())
        return;
    if (offers("UIDPLUS")) {
        expect("UID EXPUNGE " + uidSet(uids), "UID EXPUNGE");
        return;
    }
    // With 4 and 5 to remove and a search that finds 4, 5 and 9, the 9 is left over and nothing is
    // expunged.
    QList<quint32> others = uidSearch("DELETED");
    others.removeIf([&](quint32 uid) { return uids.contains(uid); });
    if (!others.isEmpty())
        throw ProtocolError(QStringLiteral("%1 offers no UIDPLUS and other messages of the folder are marked deleted "
                                           "(UID %2): nothing is expunged, so none of them is removed by mistake")
                                .arg(channel_.peer(), QString::fromLatin1(uidSet(others))));
    expect("EXPUNGE", "EXPUNGE");
}

// Uses MOVE where the server has it, else copies, marks and expunges. The originals are touched
// only after the copy was answered with OK, so a failed copy loses nothing.
void ImapClient::move(const QList<quint32> &uids, const QString &folder)
{
    if (uids.isEmpty())
        return;
    const QByteArray set = uidSet(uids);
    const QByteArray verb = offers("MOVE") ? "UID MOVE " : "UID COPY ";
    const char *what = offers("MOVE") ? "UID MOVE" : "UID COPY";
    Reply reply = command(verb + set + ' ' + FolderName(folder));
    // TRYCREATE says that only the missing folder stands in the way. The command is repeated once;
    // a second refusal is thrown below.
    if (reply.status == "NO" && ResponseCode(Section(reply.completion, 2)).value(0).toUpper() == "TRYCREATE") {
        // The folder that keeps the copies is made on first use.
        expect("CREATE " + FolderName(folder), "CREATE");
        reply = command(verb + set + ' ' + FolderName(folder));
    }
    if (reply.status != "OK")
        refused(what, reply.completion);
    if (!offers("MOVE")) {
        markDeleted(uids);
        expunge(uids);
    }
}

// Gives the server an occasion to report new messages. News noted during earlier commands counts
// too, and asking clears it.
bool ImapClient::noop()
{
    expect("NOOP", "NOOP");
    return std::exchange(news_, false);
}

// Returns false, with nothing sent, when the server has no IDLE. After true no other command may
// be sent until done has ended it.
bool ImapClient::idle()
{
    if (!offers("IDLE"))
        return false;
    const QByteArray tag = send("IDLE");
    Reply reply;
    for (;;) {
        const QByteArray response = readResponse(nullptr);
        if (response.startsWith('+'))
            break;
        // News that arrives before the "+" is kept in news_, where waitForNews looks first.
        if (response.startsWith("* ")) {
            takeUntagged(response, reply);
            continue;
        }
        if (response.startsWith(tag + ' '))
            refused("IDLE", response);
        outOfTurn(response);
    }
    // Set only once the server has agreed, so that done knows whether there is an IDLE to end.
    idleTag_ = tag;
    return true;
}

// Waits up to ms for a new message. False means the time ran out with the connection still open
// and IDLE still running, so the caller may wait again or call done.
bool ImapClient::waitForNews(qint64 ms)
{
    if (std::exchange(news_, false))
        return true;
    channel_.setStepDeadline(ms, QStringLiteral("the wait in IDLE"));
    Reply reply;
    for (;;) {
        QByteArray response;
        try {
            response = readResponse(nullptr);
        } catch (const ProtocolError &) {
            channel_.setMessageDeadline(-1);
            if (channel_.isOpen())
                return false; // only the time has run out
            throw;
        }
        if (response.startsWith("* ")) {
            takeUntagged(response, reply);
            if (std::exchange(news_, false)) {
                channel_.setMessageDeadline(-1);
                return true;
            }
            continue;
        }
        channel_.setMessageDeadline(-1);
        // The server has ended IDLE by itself, so done must not send DONE any more.
        idleTag_.clear();
        throw ProtocolError(
            QStringLiteral("%1 ended IDLE: %2").arg(channel_.peer(), QString::fromLatin1(response.left(200))));
    }
}

// Does nothing outside IDLE. The answer to DONE carries the tag of the IDLE command itself.
void ImapClient::done()
{
    if (idleTag_.isEmpty())
        return;
    // The tag is cleared before anything is written, so a failure here cannot lead to a second
    // DONE from logout.
    const QByteArray tag = std::exchange(idleTag_, {});
    channel_.write("DONE\r\n");
    const Reply reply = finish(tag, nullptr, 0);
    if (reply.status != "OK")
        refused("IDLE", reply.completion);
}

// Nothing on the server waits for LOGOUT, so a connection lost at its end
// costs nothing.
void ImapClient::logout()
{
    if (channel_.isOpen()) {
        events_.imapStatus(QStringLiteral("Disconnecting"));
        try {
            // IDLE has to end first, as the server would not take LOGOUT as a command inside it.
            done();
            command("LOGOUT");
        } catch (const ProtocolError &) {
        }
    }
    channel_.close();
    events_.imapStatus(QStringLiteral("Disconnected"));
}

// Drops the connection without LOGOUT. Clearing the tag keeps a later done from writing to it.
void ImapClient::abort()
{
    idleTag_.clear();
    channel_.abort();
}

} // namespace zorvik
