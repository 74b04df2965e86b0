#pragma once

// One metadata file read into attributes: the part of the plug-in that knows the file format.

#include "VLMetadataImporter.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vlmd {

struct AttributeValue {
    enum class Kind { Null, Bool, Int64, Double, Float, Date, String, StringList };
    Kind kind = Kind::Null;
    bool boolean = false;
    int64_t integer = 0;
    double number = 0;  // Double and Date (seconds since 2001)
    float single = 0;
    std::string text;
    std::vector<std::string> list;
};

using Attributes = std::map<std::string, AttributeValue>;

// Files larger than this are not read: a metadata file holds one item.
constexpr size_t MaxFileSize = 8u << 20;
// Deeper element nesting or a longer attribute value makes a file unreadable.
constexpr int MaxDepth = 64;
constexpr size_t MaxAttributeSize = 1u << 20;

// The content types of the four kinds, in the order book, movie, music, video game.
constexpr std::string_view ContentTypeExtensions[4] = {"vellowickbook", "vellowickmovie", "vellowickmusic",
                                                       "vellowickvideogame"};

// Reads the document's bytes. Answers whether the root element has a child node; attributes is
// filled only for a readable document and stays empty otherwise.
bool readMetadataDocument(std::string_view bytes, std::string_view contentType, Attributes &attributes);

// Reads the file at path (at most MaxFileSize bytes) the same way.
bool readMetadataFile(const char *path, std::string_view contentType, Attributes &attributes);

// Hands every attribute to the sink, in key order.
void deliver(const Attributes &attributes, const VLAttributeSink &sink);

}  // namespace vlmd
