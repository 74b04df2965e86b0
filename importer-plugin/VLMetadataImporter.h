#ifndef VL_METADATA_IMPORTER_H
#define VL_METADATA_IMPORTER_H

/* The importer plug-in's C interface: what the desktop's indexer (or the host tool) sees of
 * vellowick-mdimporter.so. The plug-in is a separate deliverable; it shares no code with the
 * program and the metadata file's format is the whole contract between the two.
 *
 * The indexer looks the factory up by the name the manifest gives, asks it for the importer
 * type, then asks the instance for the importer interface. The instance's first member points
 * to the interface table, so an instance pointer is also an interface pointer. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VLUUIDBytes {
    uint8_t b[16];
} VLUUIDBytes;

#define VL_S_OK ((int32_t)0)
#define VL_E_NOINTERFACE ((int32_t)0x80000004)

/* Where the importer puts a file's attributes. Keys and strings are UTF-8; every call copies
 * what it is given. Dates are seconds since 1 January 2001 00:00 UTC. */
typedef struct VLAttributeSink {
    void *context;
    void (*set_null)(void *context, const char *key);
    void (*set_bool)(void *context, const char *key, uint8_t value);
    void (*set_int64)(void *context, const char *key, int64_t value);
    void (*set_double)(void *context, const char *key, double value);
    void (*set_float)(void *context, const char *key, float value);
    void (*set_date)(void *context, const char *key, double secondsSince2001);
    void (*set_string)(void *context, const char *key, const char *value);
    void (*set_string_list)(void *context, const char *key, const char *const *values, size_t count);
} VLAttributeSink;

typedef struct VLMetadataImporterInterface {
    void *reserved; /* always NULL */
    int32_t (*QueryInterface)(void *self, VLUUIDBytes iid, void **out);
    uint32_t (*AddRef)(void *self);
    uint32_t (*Release)(void *self);
    /* Fills the sink from the file; answers 1 when the file's root element has a child node.
     * A file that cannot be read, is too large or is malformed sets nothing and answers 0. */
    uint8_t (*GetMetadataForFile)(void *self, const VLAttributeSink *sink, const char *contentType, const char *path);
} VLMetadataImporterInterface;

/* A new instance (one reference) when type is the importer type, else NULL. Each call first
 * writes one line to standard error. */
void *MetadataImporterPluginFactory(void *allocator, const VLUUIDBytes *type);

/* How many instances are alive in this process (made and not yet released to 0). */
uint32_t VLMetadataImporterLiveInstances(void);

#ifdef __cplusplus
}
#endif

#endif
