// The program's title, from its executable's own name: it captions the boxes and names
// the window in task bars.
#pragma once

#include <QString>

QString applicationTitle();
