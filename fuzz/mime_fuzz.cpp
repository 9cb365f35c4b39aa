// The MIME reader: a received message as GMime and ReceivedMail read it.
#include "FuzzInput.h"

#include "inbound/ReceiveSequence.h"
#include "platform/BundleSignature.h"
#include "platform/ReceivedMail.h"

#include <algorithm>

using namespace zorvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::Bytes(data, size);
    // This result and several below are dropped: the calls only have to survive any input.
    ReceivedMail::subjectOfHeader(bytes);
    const ReceivedMail mail = ReceivedMail::fromFile(fuzz::WriteInput(QStringLiteral("mail.eml"), bytes));
    mail.from();
    const QString address = mail.fromAddress();
    // A line break here would spill the address into a second line wherever it is written out.
    if (address.contains(QLatin1Char('\n')))
        fuzz::Broken("a sender address with a line break");
    mail.subject();
    mail.textLines();
    mail.headerLines();
    ParseSignatureHeader(mail.header(SignatureHeaderName));
    const QString folder = fuzz::EmptyFolder(QStringLiteral("attachments"));
    // At most four attachments are saved, which limits the time and disk space one input can take.
    for (int i = 0; i < std::min(mail.attachmentCount(), 4); ++i) {
        const QString name = PlainAttachmentName(mail.attachmentName(i));
        if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
            fuzz::Broken("an attachment name with a folder part");
        QString error;
        // Saved under a fixed name, so the name from the message is checked above but does not
        // reach the path.
        mail.saveAttachment(i, folder + QStringLiteral("/a"), &error);
    }
    return 0;
}
