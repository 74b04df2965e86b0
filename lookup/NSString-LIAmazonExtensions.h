#pragma once

#include <QString>

// The text reduced to ASCII (accents dropped, other characters as "?"), percent-escaped as
// UTF-8 (everything but A-Z a-z 0-9 - . _ ~), with every "&" as "%26".
QString stringByAddingPercentEscapesForAmazon(const QString &string);
