#pragma once

#include <QtGlobal>

// The client's own build number. It lives alone in a generated source so that a build with another
// number only recompiles that one file and relinks.
extern const qint64 zelvoCompilacion;
