#pragma once

// An independent parser (GMime) for the mail our builder writes, shared by the tests that check it.

// GLib's headers use the names Qt defines as keywords: they come first.
#include <gmime/gmime.h>

#include <QByteArray>

namespace vltest {

// A part's decoded content.
inline QByteArray mimePartContent(GMimePart *part)
{
    GMimeDataWrapper *wrapper = g_mime_part_get_content(part);
    if (!wrapper)
        return {};
    GMimeStream *out = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(wrapper, out);
    GByteArray *array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    QByteArray bytes(reinterpret_cast<const char *>(array->data), int(array->len));
    g_object_unref(out);
    return bytes;
}

// The message the bytes hold (the caller unrefs it), or null when GMime cannot read one.
inline GMimeMessage *parseMimeMessage(const QByteArray &bytes)
{
    static const bool initialised = [] {
        g_mime_init();
        return true;
    }();
    (void)initialised;
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size()));
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage *message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
    return message;
}

}  // namespace vltest
