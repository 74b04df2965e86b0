#include "model/VQStringForDisplayWithCountAndColors.h"

VQ_DEFINE_CLASS(VQStringForDisplayWithCountAndColors)

VQStringForDisplayWithCountAndColors::VQStringForDisplayWithCountAndColors(const QString &string, unsigned count,
                                                                           std::optional<QColor> countTextColor,
                                                                           std::optional<QColor> countBackgroundColor)
    : m_string(string), m_count(count), m_countTextColor(countTextColor), m_countBackgroundColor(countBackgroundColor)
{
}

bool VQStringForDisplayWithCountAndColors::isEqual(const platform::Object &other) const
{
    if (this == &other)
        return true;
    const auto *o = dynamic_cast<const VQStringForDisplayWithCountAndColors *>(&other);
    return o && o->m_string == m_string;
}

void VQStringForDisplayWithCountAndColors::declareKeys(platform::KeyTable<VQStringForDisplayWithCountAndColors> &keys)
{
    keys.getter("string", &VQStringForDisplayWithCountAndColors::string)
        .getter("count", &VQStringForDisplayWithCountAndColors::count);
}
