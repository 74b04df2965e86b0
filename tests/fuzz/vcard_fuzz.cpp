// Fuzz entry point for the vCard reader and the contact-picture decoder: any file must give
// people within the limits (each with a UID) and problems, never a crash, a hang or unbounded
// memory; every picture found goes through the allocation-limited decoder.

#include "platform/services/AddressBook.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    platform::VCardLimits limits;
    limits.maxCards = 500;
    limits.maxPictureBytes = 64 * 1024;
    const platform::VCardReadResult read = platform::readVCards(bytes, limits);
    if (read.people.size() > std::size_t(limits.maxCards))
        std::abort();
    for (const platform::Person &person : read.people) {
        if (person.uniqueID.isEmpty() || person.emails.size() > limits.maxEmails ||
            person.pictureData.size() > limits.maxPictureBytes)
            std::abort();
        const QImage picture = platform::decodeContactPicture(person.pictureData);
        if (!picture.isNull() && qint64(picture.width()) * picture.height() > 16 * 1024 * 1024)
            std::abort();
    }
    return 0;
}
