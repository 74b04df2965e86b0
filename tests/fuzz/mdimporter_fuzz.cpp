// The importer plug-in's GetMetadataForFile on arbitrary bytes: the first byte picks the content
// type (the four kinds or another), the rest is the file. The file is a memory file reopened by
// its /proc path, so each input costs no disk write.

#include "VLMetadataImporter.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

void ignoreKey(void *, const char *) {}
void ignoreBool(void *, const char *, uint8_t) {}
void ignoreInt(void *, const char *, int64_t) {}
void ignoreDouble(void *, const char *, double) {}
void ignoreFloat(void *, const char *, float) {}
void ignoreString(void *, const char *, const char *) {}
void ignoreList(void *, const char *, const char *const *values, size_t count)
{
    // Every item must be a readable string.
    size_t total = 0;
    for (size_t i = 0; i < count; ++i)
        total += std::char_traits<char>::length(values[i]);
    (void)total;
}

struct Importer {
    void *instance = nullptr;
    const VLMetadataImporterInterface *table = nullptr;
    int fd = -1;
    std::string path;

    Importer()
    {
        const VLUUIDBytes type = {
            {0x8B, 0x08, 0xC4, 0xBF, 0x41, 0x5B, 0x11, 0xD8, 0xB3, 0xF9, 0x00, 0x03, 0x93, 0x67, 0x26, 0xFC}};
        instance = MetadataImporterPluginFactory(nullptr, &type);
        table = *static_cast<const VLMetadataImporterInterface *const *>(instance);
        fd = memfd_create("mdimporter-fuzz", MFD_CLOEXEC);
        path = "/proc/self/fd/" + std::to_string(fd);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Importer importer;
    if (size == 0 || importer.fd < 0)
        return 0;
    static const char *const types[] = {"com.vellowickquorbat.vellowickbook", "com.vellowickquorbat.vellowickmovie",
                                        "com.vellowickquorbat.vellowickmusic",
                                        "com.vellowickquorbat.vellowickvideogame", "public.data"};
    const char *contentType = types[data[0] % 5];
    if (ftruncate(importer.fd, 0) != 0 || pwrite(importer.fd, data + 1, size - 1, 0) != ssize_t(size - 1))
        return 0;
    const VLAttributeSink sink = {nullptr,     ignoreKey,    ignoreBool,   ignoreInt, ignoreDouble,
                                  ignoreFloat, ignoreDouble, ignoreString, ignoreList};
    const uint8_t answer =
        importer.table->GetMetadataForFile(importer.instance, &sink, contentType, importer.path.c_str());
    if (size == 1 && answer)
        __builtin_trap();  // an empty file has no item
    return 0;
}
