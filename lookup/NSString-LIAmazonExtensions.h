#pragma once

#include <QString>

// The platform's lossy ASCII conversion: compatibility decomposition, marks dropped, and one "?"
// per character (not per UTF-16 unit) that has no ASCII form.
QString stringByConvertingToLossyASCII(const QString &string);

// The text reduced to ASCII (accents dropped, other characters as "?"), percent-escaped as
// UTF-8 (everything but A-Z a-z 0-9 - . _ ~), with every "&" as "%26".
QString stringByAddingPercentEscapesForAmazon(const QString &string);
