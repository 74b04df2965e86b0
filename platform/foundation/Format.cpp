#include "platform/foundation/Format.h"

namespace platform {

// Minimal form (only %@ and %%); the full single-pass formatter replaces it.
QString format(const QString &fmt, const std::vector<Value> &args)
{
    QString out;
    size_t next = 0;
    for (int i = 0; i < fmt.size(); ++i) {
        if (fmt.at(i) == u'%' && i + 1 < fmt.size()) {
            QChar c = fmt.at(i + 1);
            if (c == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            if (c == u'@') {
                out += next < args.size() ? args[next].description() : QString();
                ++next;
                ++i;
                continue;
            }
        }
        out += fmt.at(i);
    }
    return out;
}

}  // namespace platform
