// The plug-in's entry points: the factory, the instance and its interface table.

#include "MetadataReader.h"
#include "VLMetadataImporter.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr VLUUIDBytes uuid(const char (&text)[37])
{
    VLUUIDBytes out{};
    int n = 0;
    int half = -1;
    for (int i = 0; i < 36; ++i) {
        const char c = text[i];
        if (c == '-')
            continue;
        const int v = c <= '9' ? c - '0' : c - 'A' + 10;
        if (half < 0) {
            half = v;
        } else {
            out.b[n++] = uint8_t(half * 16 + v);
            half = -1;
        }
    }
    return out;
}

constexpr VLUUIDBytes FactoryID = uuid("984E78E4-D438-464B-8EEA-6C924F9A89DC");
constexpr VLUUIDBytes ImporterTypeID = uuid("8B08C4BF-415B-11D8-B3F9-0003936726FC");
constexpr VLUUIDBytes ImporterInterfaceID = uuid("6EBC27C4-899C-11D8-84AE-0003936726FC");
constexpr VLUUIDBytes IUnknownID = uuid("00000000-0000-0000-C000-000000000046");

bool same(const VLUUIDBytes &a, const VLUUIDBytes &b)
{
    return std::memcmp(a.b, b.b, 16) == 0;
}

// The factory's registration of live instances: the one value shared between calls, atomic.
std::atomic<uint32_t> liveInstances{0};

struct Instance {
    const VLMetadataImporterInterface *interface;
    VLUUIDBytes factoryID;  // a copy stands for the retained identifier
    std::atomic<uint32_t> refCount;
};

int32_t queryInterface(void *self, VLUUIDBytes iid, void **out);
uint32_t addRef(void *self);
uint32_t release(void *self);
uint8_t getMetadataForFile(void *self, const VLAttributeSink *sink, const char *contentType, const char *path);

constexpr VLMetadataImporterInterface Interface = {nullptr, queryInterface, addRef, release, getMetadataForFile};

Instance *allocInstance(const VLUUIDBytes &factoryID)
{
    auto *instance = new (std::nothrow) Instance{&Interface, factoryID, {1}};
    if (instance)
        liveInstances.fetch_add(1, std::memory_order_relaxed);
    return instance;
}

void deallocInstance(Instance *instance)
{
    delete instance;
    liveInstances.fetch_sub(1, std::memory_order_acq_rel);
}

int32_t queryInterface(void *self, VLUUIDBytes iid, void **out)
{
    // Without a place for the answer no reference is added: nobody could release it.
    if (!out)
        return VL_E_NOINTERFACE;
    if (same(iid, ImporterInterfaceID) || same(iid, IUnknownID)) {
        addRef(self);
        *out = self;
        return VL_S_OK;
    }
    *out = nullptr;
    return VL_E_NOINTERFACE;
}

uint32_t addRef(void *self)
{
    auto *instance = static_cast<Instance *>(self);
    return instance->refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t release(void *self)
{
    auto *instance = static_cast<Instance *>(self);
    const uint32_t count = instance->refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0)
        deallocInstance(instance);
    return count;
}

uint8_t getMetadataForFile(void *, const VLAttributeSink *sink, const char *contentType, const char *path)
{
    // Everything is made afresh per call: the indexer calls from any of its threads.
    vlmd::Attributes attributes;
    bool answer = false;
    try {
        answer = vlmd::readMetadataFile(path, contentType ? contentType : "", attributes);
        if (sink)
            vlmd::deliver(attributes, *sink);
    } catch (...) {
        return 0;  // no exception crosses the C interface (memory running out)
    }
    return answer ? 1 : 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void *MetadataImporterPluginFactory(void *, const VLUUIDBytes *type)
{
    std::fputs("vellowick MetadataImporterPluginFactory(), mmm\n", stderr);
    if (!type || !same(*type, ImporterTypeID))
        return nullptr;
    return allocInstance(FactoryID);
}

extern "C" __attribute__((visibility("default"))) uint32_t VLMetadataImporterLiveInstances(void)
{
    return liveInstances.load(std::memory_order_acquire);
}
