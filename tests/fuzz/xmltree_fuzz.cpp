// Fuzz entry point for the XML reader: any input must give a tree or a "Parsing Error", never a
// crash, a hang or unbounded memory. Every node is walked (without recursion, so depth is no
// limit), and the texts found must survive the writer's escaping and the reader's decoding.

#include "tests/fuzz/FuzzSupport.h"
#include "model/VQXMLTree.h"
#include "model/XMLTreeBuilder.h"

#include "platform/foundation/Exception.h"
#include "platform/foundation/Log.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using vlfuzz::check;

namespace {

// Escaped by the writer, a text must read back unchanged both as element text and as an
// attribute value.
void checkRoundTrip(const QString &text)
{
    if (text.size() > 4096)
        return;
    const QString escaped = XMLTreeBuilder::escapedString(text);
    check(VQXMLTree::unescapedAttributeString(escaped) == text);
    // Text of spaces alone is white space to the parser, which skips it.
    if (escaped.trimmed().isEmpty() && !text.isEmpty())
        return;
    XMLTreeBuilder builder(QStringLiteral("r"));
    builder.addText(escaped, builder.insertionPoint());
    const VQXMLTree root = VQXMLTree::initWithData(builder.xmlData()).firstChildTagWithName(QStringLiteral("r"));
    const QString back = root.unescapedContainedText();
    check(text.isEmpty() ? back.isNull() : back == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Unknown entities are logged; keep them out of the system log.
    vlfuzz::silenceLogs();

    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        std::vector<VQXMLTree> pending{VQXMLTree::initWithData(bytes)};
        while (!pending.empty()) {
            const VQXMLTree node = std::move(pending.back());
            pending.pop_back();
            if (node.isNull())
                continue;
            const QString name = node.name();
            check(name.isNull() == (node.typeCode() != VQXMLNodeTypeElement));
            if (const std::optional<platform::Dictionary> attributes = node.unescapedAttributes()) {
                for (const auto &entry : *attributes)
                    checkRoundTrip(entry.second.toString());
            }
            const QString text = node.unescapedContainedText();
            if (!text.isNull())
                checkRoundTrip(text);
            if (!name.isNull())
                (void)node.firstChildTagWithName(name, VQXMLNodeTypeElement);
            std::vector<VQXMLTree> children = node.allChildren();
            for (VQXMLTree &child : children)
                pending.push_back(std::move(child));
        }
    } catch (const platform::Exception &) {
        // a damaged document: the reader's one error
    }
    return 0;
}
