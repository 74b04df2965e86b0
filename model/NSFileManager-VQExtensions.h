#pragma once

#include <QString>

// Builds the folder path component by component from its first one; true when every folder
// exists or was made. A file standing at a partial path is accepted as it is (the next
// creation then fails).
bool createDirectoriesForPath(const QString &path);
