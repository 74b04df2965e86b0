#pragma once

// The window bindings' value transformers, registered under their class names at launch.

#include "platform/appkit/ValueTransformer.h"

#include <QSizeF>

#include <optional>

// Small source-list icons (YES) to row height 26, large ones to 38; 26 reads back as YES.
class SourceListRowHeightValueTransformer : public platform::ValueTransformer {
public:
    SourceListRowHeightValueTransformer();
};

// Small source-list icons (YES) to icon column width 22, large ones to 34; 22 reads back as YES.
class SourceListIconColumnWidthValueTransformer : public platform::ValueTransformer {
public:
    SourceListIconColumnWidthValueTransformer();
};

// A size to its height + 42 (14 + 18 + 10), as a float number. One-way.
class VQSizeToHeightTransformer : public platform::ValueTransformer {
public:
    VQSizeToHeightTransformer();
};

// A size to its width + 355 (315 + 9 + 10 + 11 + 10), as a float number. One-way.
class VQSizeToWidthTransformer : public platform::ValueTransformer {
public:
    VQSizeToWidthTransformer();
};

// YES to black, NO to the toolkit's disabled text colour. One-way.
class VQGrayOrBlackColorFromBooleanTransformer : public platform::ValueTransformer {
public:
    VQGrayOrBlackColorFromBooleanTransformer();
};

// YES to white 0.4, NO to white 0.7, alpha 1. One-way.
class VQLightGrayOrGrayColorFromBooleanTransformer : public platform::ValueTransformer {
public:
    VQLightGrayOrGrayColorFromBooleanTransformer();
};

// A boxed size: a dictionary with "width" and "height", or the text "{w, h}". None otherwise.
std::optional<QSizeF> VQSizeFromValue(const platform::Value &value);

// Registers the six under their class names.
void VQRegisterValueTransformers();
